#pragma once
// Row operations of the eliminations, vectorised where the processor allows.
// Each lane does exactly what the scalar loop does to its element (a separate
// multiply and subtract, or one division), so results are identical on every
// path; only the speed differs.

#include <cstddef>
#include <type_traits>

#include "morvane/linalg/scalar_ops.h"
#include "morvane/linalg/simd.h"

namespace morvane {

namespace detail {

template <class T>
[[gnu::target("avx2")]] void sub_scaled_avx2(T *dst, const T *src, T m, std::size_t n) noexcept {
    using S = simd::Avx2<T>;
    constexpr std::size_t w = S::lanes;
    const auto vm = S::splat(m);
    std::size_t c = 0;
    for (; c + 2 * w <= n; c += 2 * w) {
        auto a = S::sub(S::load(dst + c), S::mul(vm, S::load(src + c)));
        auto b = S::sub(S::load(dst + c + w), S::mul(vm, S::load(src + c + w)));
        S::store(dst + c, a);
        S::store(dst + c + w, b);
    }
    for (; c < n; ++c) dst[c] = dst[c] - m * src[c];
}

template <class T>
[[gnu::target("avx2")]] void divide_avx2(T *dst, T d, std::size_t n) noexcept {
    using S = simd::Avx2<T>;
    const auto vd = S::splat(d);
    std::size_t c = 0;
    for (; c + S::lanes <= n; c += S::lanes) S::store(dst + c, S::div(S::load(dst + c), vd));
    for (; c < n; ++c) dst[c] = dst[c] / d;
}

}  // namespace detail

/// dst[c] ← dst[c] − m·src[c] for c < n. dst and src do not overlap.
template <class T>
inline void sub_scaled(T *__restrict dst, const T *__restrict src, T m, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (simd::avx2_usable()) return detail::sub_scaled_avx2(dst, src, m, n);
    }
    for (std::size_t c = 0; c < n; ++c) dst[c] = sub_product(dst[c], m, src[c]);
}

/// dst[c] ← dst[c] / d for c < n (integers: truncating, wrapping quotient).
template <class T>
inline void divide_row(T *dst, T d, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (simd::avx2_usable()) return detail::divide_avx2(dst, d, n);
    }
    for (std::size_t c = 0; c < n; ++c) dst[c] = quotient(dst[c], d);
}

/// Σ x[k]·y[k] for k ascending, accumulated from zero in the element type.
template <class T>
inline T dot_ascending(const T *x, const T *y, std::size_t n) noexcept {
    T r = T(0);
    for (std::size_t k = 0; k < n; ++k) r = add_product(r, x[k], y[k]);
    return r;
}

}  // namespace morvane
