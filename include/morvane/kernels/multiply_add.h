#pragma once
// The two scalar update steps of the products, written once.

#include <cmath>
#include <type_traits>

#include "morvane/wrapping.h"

namespace morvane::kernels {

/// c + a*b as a matrix product updates an element: one fused multiply-add
/// (a single rounding) for floating types, two's-complement wrapping for
/// integers.
template <class T>
inline T fused_multiply_add(T a, T b, T c) noexcept {
    if constexpr (std::is_floating_point_v<T>) return std::fma(a, b, c);
    else return wrapping_add(c, wrapping_mul(a, b));
}

/// c + a*b with the product rounded to T before the addition (no fusing),
/// wrapping for integers: the step of a matrix-vector row sum.
template <class T>
inline T multiply_then_add(T a, T b, T c) noexcept {
    return wrapping_add(c, wrapping_mul(a, b));
}

}  // namespace morvane::kernels
