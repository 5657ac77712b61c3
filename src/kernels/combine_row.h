#pragma once
// The elementwise row loop, compiled by each elementwise unit for its own
// instruction set. Like lanes.h, everything lives in an unnamed namespace and
// calls no inline function another unit might also instantiate, so that no
// unit's code can stand in for another's.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lanes.h"
#include "morvane/kernels/elementwise.h"

namespace morvane::kernels {
namespace {

template <ElementwiseOp Op, class T, class R>
inline R combine_one(T a, T b) noexcept {
    using U = typename LaneElement<T>::type;  // integers wrap in their unsigned type
    if constexpr (Op == ElementwiseOp::Add) return static_cast<R>(static_cast<U>(a) + static_cast<U>(b));
    else if constexpr (Op == ElementwiseOp::Sub) return static_cast<R>(static_cast<U>(a) - static_cast<U>(b));
    else if constexpr (Op == ElementwiseOp::Mul) return static_cast<R>(static_cast<U>(a) * static_cast<U>(b));
    else if constexpr (Op == ElementwiseOp::TrueDiv) return a / b;
    else if constexpr (Op == ElementwiseOp::Eq) return a == b;
    else return a != b;
}

/// Steps of 1 and 0 get their own loops so that the compiler vectorises the
/// common cases.
template <ElementwiseOp Op, class T, class R>
void combine_row_loop(const T *__restrict a, std::size_t sa, const T *__restrict b, std::size_t sb, R *__restrict out,
                      std::size_t n) noexcept {
    if (sa == 1 && sb == 1) {
        for (std::size_t j = 0; j < n; ++j) out[j] = combine_one<Op, T, R>(a[j], b[j]);
    } else if (sa == 1 && sb == 0) {
        const T s = *b;
        for (std::size_t j = 0; j < n; ++j) out[j] = combine_one<Op, T, R>(a[j], s);
    } else if (sa == 0 && sb == 1) {
        const T s = *a;
        for (std::size_t j = 0; j < n; ++j) out[j] = combine_one<Op, T, R>(s, b[j]);
    } else {
        for (std::size_t j = 0; j < n; ++j) out[j] = combine_one<Op, T, R>(a[j * sa], b[j * sb]);
    }
}

}  // namespace
}  // namespace morvane::kernels

/// Instantiates NAME<Op, T, R> for every combination the elementwise entries
/// serve.
#define MORVANE_FOR_EACH_COMBINATION(M) \
    M(Add, std::int32_t, std::int32_t)  \
    M(Add, std::int64_t, std::int64_t)  \
    M(Add, float, float)                \
    M(Add, double, double)              \
    M(Sub, std::int32_t, std::int32_t)  \
    M(Sub, std::int64_t, std::int64_t)  \
    M(Sub, float, float)                \
    M(Sub, double, double)              \
    M(Mul, std::int32_t, std::int32_t)  \
    M(Mul, std::int64_t, std::int64_t)  \
    M(Mul, float, float)                \
    M(Mul, double, double)              \
    M(TrueDiv, float, float)            \
    M(TrueDiv, double, double)          \
    M(Eq, std::int32_t, std::uint8_t)   \
    M(Eq, std::int64_t, std::uint8_t)   \
    M(Eq, float, std::uint8_t)          \
    M(Eq, double, std::uint8_t)         \
    M(Ne, std::int32_t, std::uint8_t)   \
    M(Ne, std::int64_t, std::uint8_t)   \
    M(Ne, float, std::uint8_t)          \
    M(Ne, double, std::uint8_t)

#define MORVANE_DECLARE_COMBINE_ROW(Op, T, R)                                                               \
    template void combine_row<ElementwiseOp::Op, T, R>(const T *, std::size_t, const T *, std::size_t, R *, \
                                                       std::size_t) noexcept;
