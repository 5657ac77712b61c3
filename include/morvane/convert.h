#pragma once
// Element-type conversion between the five element types.

#include <cstdint>
#include <limits>
#include <type_traits>

#include "morvane/array.h"

namespace morvane {

/// Reads a stored element as its logical value: a bool byte is true when non-zero.
template <class T>
inline T load(storage_t<T> v) noexcept {
    if constexpr (std::is_same_v<T, bool>) return v != 0;
    else return v;
}

/// Float to integer by truncation toward zero. NaN and values whose truncation
/// lies outside the target's range give the target's most negative value, the
/// same answer x86's cvttsd2si gives, without undefined behaviour.
template <class I, class F>
inline I truncate_to_int(F v) noexcept {
    constexpr F lower = static_cast<F>(std::numeric_limits<I>::min());  // -2^31 or -2^63, exact
    if (v >= lower && v < -lower) return static_cast<I>(v);
    return std::numeric_limits<I>::min();
}

/// Converts one logical value of type From to the stored form of To.
template <class To, class From>
inline storage_t<To> convert_element(From v) noexcept {
    if constexpr (std::is_same_v<To, bool>) {
        return v != From(0) ? 1 : 0;  // NaN != 0 holds, so NaN gives 1
    } else if constexpr (std::is_same_v<From, bool>) {
        return static_cast<To>(v ? 1 : 0);
    } else if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
        return truncate_to_int<To>(v);
    } else {
        // Integer narrowing keeps the low bits (modular since C++20); the other
        // pairs widen exactly or round to nearest.
        return static_cast<To>(v);
    }
}

/// A new row-major array of the source's shape whose element i is element i
/// of `src` converted to To (flat order is logical order for row-major arrays).
template <class To, class From>
Array<To> convert(const Array<From> &src) {
    Array<To> out(src.shape(), Uninitialized{});
    const storage_t<From> *in = src.data();
    storage_t<To> *dst = out.data();
    const std::size_t n = src.size();
    for (std::size_t i = 0; i < n; ++i) dst[i] = convert_element<To>(load<From>(in[i]));
    return out;
}

}  // namespace morvane
