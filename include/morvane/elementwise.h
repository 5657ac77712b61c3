#pragma once
// Elementwise arithmetic and comparison of two arrays, with broadcasting.

#include <array>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/kernels/elementwise.h"
#include "morvane/strided.h"
#include "morvane/wrapping.h"

namespace morvane {

inline bool is_floating_dtype(DType t) noexcept { return t == kF32 || t == kF64; }

/// Element type in which `op` combines operands of types ta and tb.
inline DType promote_types(DType ta, DType tb, ElementwiseOp op) {
    for (DType t : {ta, tb})
        if (t != kBool && t != kI32 && t != kI64 && t != kF32 && t != kF64)
            throw std::invalid_argument("unsupported dtype");
    if (op == ElementwiseOp::TrueDiv) return ta == kF32 && tb == kF32 ? kF32 : kF64;
    if (is_floating_dtype(ta) || is_floating_dtype(tb)) {
        if (ta == kF64 || tb == kF64 || ta == kI64 || tb == kI64) return kF64;
        return kF32;
    }
    return ta == kI64 || tb == kI64 ? kI64 : kI32;
}

/// Shape of the result of combining shapes sa and sb: aligned at the last
/// dimension, a missing dimension counting as 1, an extent of 1 stretching.
inline Shape broadcast_shapes(const Shape &sa, const Shape &sb) {
    return broadcast_extents(sa, sb, "broadcast: incompatible shapes");
}

/// Element type of the result of `Op` computed in T.
template <ElementwiseOp Op, class T>
using elementwise_result_t = std::conditional_t<Op == ElementwiseOp::Eq || Op == ElementwiseOp::Ne, bool, T>;

/// a op b elementwise, both operands already of the computation type T. The
/// result is a new row-major array of the broadcast shape. Output elements are
/// visited in row-major order with running operand offsets, which reaches the
/// same elements as unravelling every output index.
template <ElementwiseOp Op, class T>
Array<elementwise_result_t<Op, T>> apply(const Array<T> &a, const Array<T> &b) {
    using R = elementwise_result_t<Op, T>;
    const T *pa = a.data();
    const T *pb = b.data();
    if (a.shape() == b.shape() && a.is_c_contiguous() && b.is_c_contiguous()) {
        Array<R> out(a.shape(), Uninitialized{});
        kernels::combine_row<Op>(pa, 1, pb, 1, out.data(), out.size());
        return out;
    }
    Shape shape = broadcast_shapes(a.shape(), b.shape());
    Array<R> out(std::move(shape), Uninitialized{});
    storage_t<R> *po = out.data();
    const std::size_t nd = out.ndim();
    if (b.size() == 1 && a.shape() == out.shape() && a.is_c_contiguous()) {
        kernels::combine_row<Op>(pa, 1, pb, 0, po, out.size());
        return out;
    }
    if (a.size() == 1 && b.shape() == out.shape() && b.is_c_contiguous()) {
        kernels::combine_row<Op>(pa, 0, pb, 1, po, out.size());
        return out;
    }
    const Shape step_a = broadcast_steps(a.shape(), a.strides(), nd);
    const Shape step_b = broadcast_steps(b.shape(), b.strides(), nd);
    const std::size_t row = out.shape()[nd - 1];
    walk_rows<std::size_t, 2>(
        out.shape(), {step_a, step_b}, {0, 0}, [&](std::size_t r, const std::array<std::size_t, 2> &off) {
            kernels::combine_row<Op>(pa + off[0], step_a[nd - 1], pb + off[1], step_b[nd - 1], po + r * row, row);
        });
    return out;
}

/// a op b for an operation chosen at run time: the one switch from the
/// operation code to the template. `wrap` turns each typed result into the
/// caller's common type. True division is computed in floating types only
/// (promote_types never asks for anything else).
template <class T, class Wrap>
auto apply(ElementwiseOp op, const Array<T> &a, const Array<T> &b, const Wrap &wrap)
    -> decltype(wrap(std::declval<Array<T>>())) {
    switch (op) {
        case ElementwiseOp::Add: return wrap(apply<ElementwiseOp::Add>(a, b));
        case ElementwiseOp::Sub: return wrap(apply<ElementwiseOp::Sub>(a, b));
        case ElementwiseOp::Mul: return wrap(apply<ElementwiseOp::Mul>(a, b));
        case ElementwiseOp::TrueDiv:
            if constexpr (std::is_floating_point_v<T>) return wrap(apply<ElementwiseOp::TrueDiv>(a, b));
            break;
        case ElementwiseOp::Eq: return wrap(apply<ElementwiseOp::Eq>(a, b));
        case ElementwiseOp::Ne: return wrap(apply<ElementwiseOp::Ne>(a, b));
    }
    throw std::logic_error("unsupported elementwise operation");
}

/// Element type of a negated array: bool negates as i32.
template <class T>
using negation_result_t = std::conditional_t<std::is_same_v<T, bool>, std::int32_t, T>;

/// -a elementwise: sign flip for floats, wrapping negation for integers, and
/// 0 / -1 for false / true. Walks storage order, so the result keeps a's layout.
template <class T>
Array<negation_result_t<T>> negate(const Array<T> &a) {
    using R = negation_result_t<T>;
    Array<R> out(a.shape(), Uninitialized{}, a.layout());
    const storage_t<T> *in = a.data();
    R *dst = out.data();
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) dst[i] = wrapping_neg(convert_element<R>(load<T>(in[i])));
    return out;
}

}  // namespace morvane
