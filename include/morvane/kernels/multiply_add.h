#pragma once
// The two scalar update steps of the products, written once.

#include <cmath>
#include <type_traits>

namespace morvane::kernels {

/// c + a*b as a matrix product updates an element: one fused multiply-add
/// (a single rounding) for floating types, two's-complement wrapping for
/// integers.
template <class T>
inline T fused_multiply_add(T a, T b, T c) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        return std::fma(a, b, c);
    } else {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(c) + static_cast<U>(a) * static_cast<U>(b));
    }
}

/// c + a*b with the product rounded to T before the addition (no fusing),
/// wrapping for integers: the step of a matrix-vector row sum.
template <class T>
inline T multiply_then_add(T a, T b, T c) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        const T product = a * b;
        return c + product;
    } else {
        return fused_multiply_add(a, b, c);
    }
}

}  // namespace morvane::kernels
