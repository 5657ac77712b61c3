#pragma once
// Arithmetic in an element type: integers wrap in two's complement (computed
// in the unsigned type, so overflow is defined), floats follow IEEE 754.

#include <type_traits>

namespace morvane {

// Narrower integers would be promoted to int before the operation and could
// overflow there; the element types are all at least as wide as int.
template <class T>
inline constexpr bool wraps_without_promotion = !std::is_integral_v<T> || sizeof(T) >= sizeof(int);

template <class T>
inline T wrapping_add(T a, T b) noexcept {
    static_assert(wraps_without_promotion<T>);
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    } else {
        return a + b;
    }
}

template <class T>
inline T wrapping_sub(T a, T b) noexcept {
    static_assert(wraps_without_promotion<T>);
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    } else {
        return a - b;
    }
}

template <class T>
inline T wrapping_mul(T a, T b) noexcept {
    static_assert(wraps_without_promotion<T>);
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
    } else {
        return a * b;
    }
}

/// Negation; for floats this only flips the sign bit (NaN payloads survive).
template <class T>
inline T wrapping_neg(T a) noexcept {
    static_assert(wraps_without_promotion<T>);
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(U(0) - static_cast<U>(a));
    } else {
        return -a;
    }
}

}  // namespace morvane
