#pragma once
// Integer arithmetic that wraps modulo 2^N instead of overflowing (signed
// overflow is undefined in C++). Floating types get plain IEEE arithmetic.

#include <type_traits>

namespace morvane {

template <class T>
inline T wrapping_add(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    } else {
        return a + b;
    }
}

template <class T>
inline T wrapping_sub(T a, T b) noexcept {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    } else {
        return a - b;
    }
}

template <class T>
inline T wrapping_mul(T a, T b) noexcept {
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
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(U(0) - static_cast<U>(a));
    } else {
        return -a;
    }
}

}  // namespace morvane
