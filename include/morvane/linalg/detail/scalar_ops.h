#pragma once
// Element arithmetic shared by the factorisations. Integers wrap in two's
// complement and their quotients truncate toward zero; no operation here has
// undefined behaviour for any input.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "morvane/convert.h"
#include "morvane/wrapping.h"

namespace morvane {

/// a − m·x in the element type: one product and one difference, never fused.
template <class T>
inline T sub_product(T a, T m, T x) noexcept {
    return wrapping_sub(a, wrapping_mul(m, x));
}

/// a + m·x in the element type, wrapping for integers.
template <class T>
inline T add_product(T a, T m, T x) noexcept {
    return wrapping_add(a, wrapping_mul(m, x));
}

/// a / b; integers truncate toward zero and the most negative value divided by
/// −1 wraps to itself instead of trapping. Integer callers guarantee b ≠ 0.
template <class T>
inline T quotient(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        if (b == -1) return static_cast<T>(U(0) - static_cast<U>(a));
        return a / b;
    } else {
        return a / b;
    }
}

/// |x| taken in double, so that the most negative integer has a magnitude too.
template <class T>
inline double magnitude(T x) noexcept {
    return std::fabs(static_cast<double>(x));
}

/// A double computed for an element (a norm, a square root) stored as T:
/// rounded for float, truncated toward zero for integers.
template <class T>
inline T from_double(double v) noexcept {
    if constexpr (std::is_integral_v<T>) return truncate_to_int<T>(v);
    else return static_cast<T>(v);
}

}  // namespace morvane
