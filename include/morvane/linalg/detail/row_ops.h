#pragma once
// Row operations of the eliminations. Floating types run the row kernels,
// whose lanes do exactly what the scalar loop does to its element (a separate
// multiply and subtract, or one division); integers run the scalar loop.

#include <cstddef>
#include <type_traits>

#include "morvane/kernels/rows.h"
#include "morvane/linalg/detail/scalar_ops.h"

namespace morvane {

/// dst[c] ← dst[c] − m·src[c] for c < n. dst and src do not overlap.
template <class T>
inline void sub_scaled(T *__restrict dst, const T *__restrict src, T m, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        kernels::sub_scaled(dst, src, m, n);
    } else {
        for (std::size_t c = 0; c < n; ++c) dst[c] = sub_product(dst[c], m, src[c]);
    }
}

/// dst[c] ← dst[c] / d for c < n (integers: truncating, wrapping quotient).
template <class T>
inline void divide_row(T *dst, T d, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        kernels::divide_row(dst, d, n);
    } else {
        for (std::size_t c = 0; c < n; ++c) dst[c] = quotient(dst[c], d);
    }
}

/// Σ x[k]·y[k] for k ascending, accumulated from zero in the element type.
template <class T>
inline T dot_ascending(const T *x, const T *y, std::size_t n) noexcept {
    T r = T(0);
    for (std::size_t k = 0; k < n; ++k) r = add_product(r, x[k], y[k]);
    return r;
}

}  // namespace morvane
