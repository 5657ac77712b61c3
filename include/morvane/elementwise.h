#pragma once
// Elementwise arithmetic and comparison of two arrays, with broadcasting.

#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/kernels/elementwise.h"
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
    const std::size_t na = sa.size(), nb = sb.size();
    const std::size_t n = na > nb ? na : nb;
    Shape out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ea = k < na ? sa[na - 1 - k] : 1;
        const std::size_t eb = k < nb ? sb[nb - 1 - k] : 1;
        if (ea == eb || eb == 1) out[n - 1 - k] = ea;
        else if (ea == 1) out[n - 1 - k] = eb;
        else throw std::invalid_argument("broadcast: incompatible shapes");
    }
    return out;
}

/// Storage offset in an operand (shape, strides in elements) of the element
/// that meets the output multi-index idx of an out_ndim-dimensional result.
inline std::size_t broadcast_offset(const Shape &shape, const Shape &strides, const Shape &idx,
                                    std::size_t out_ndim) {
    const std::size_t skipped = out_ndim - shape.size();  // leading output dims the operand lacks
    std::size_t offset = 0;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] != 1) offset += strides[i] * idx[i + skipped];
    return offset;
}

/// Element type of the result of `Op` computed in T.
template <ElementwiseOp Op, class T>
using elementwise_result_t = std::conditional_t<Op == ElementwiseOp::Eq || Op == ElementwiseOp::Ne, bool, T>;

/// One element of the result, in its stored form.
template <ElementwiseOp Op, class T>
inline storage_t<elementwise_result_t<Op, T>> combine(T a, T b) noexcept {
    if constexpr (Op == ElementwiseOp::Add) return wrapping_add(a, b);
    else if constexpr (Op == ElementwiseOp::Sub) return wrapping_sub(a, b);
    else if constexpr (Op == ElementwiseOp::Mul) return wrapping_mul(a, b);
    else if constexpr (Op == ElementwiseOp::TrueDiv) {
        static_assert(std::is_floating_point_v<T>, "true division computes in a floating type");
        return a / b;
    } else if constexpr (Op == ElementwiseOp::Eq) return a == b;
    else return a != b;
}

namespace detail {

/// Per output dimension, the step of an operand's offset: its stride, or 0
/// where the operand lacks the dimension or stretches an extent of 1.
template <class T>
inline Shape broadcast_steps(const Array<T> &x, std::size_t out_ndim) {
    Shape steps(out_ndim, 0);
    const std::size_t skipped = out_ndim - x.ndim();
    for (std::size_t i = 0; i < x.ndim(); ++i)
        if (x.shape()[i] != 1) steps[i + skipped] = x.strides()[i];
    return steps;
}

}  // namespace detail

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
    const Shape &extent = out.shape();
    const Shape step_a = detail::broadcast_steps(a, nd);
    const Shape step_b = detail::broadcast_steps(b, nd);
    const std::size_t row = extent[nd - 1];
    const std::size_t rows = out.size() / row;
    Shape idx(nd, 0);  // odometer over the leading nd - 1 dimensions
    std::size_t oa = 0, ob = 0;
    for (std::size_t r = 0; r < rows; ++r, po += row) {
        kernels::combine_row<Op>(pa + oa, step_a[nd - 1], pb + ob, step_b[nd - 1], po, row);
        for (std::size_t d = nd - 1; d-- > 0;) {
            oa += step_a[d];
            ob += step_b[d];
            if (++idx[d] < extent[d]) break;
            oa -= step_a[d] * extent[d];
            ob -= step_b[d] * extent[d];
            idx[d] = 0;
        }
    }
    return out;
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
