#pragma once
// Row operations of the eliminations, vectorised where the processor allows.
// Each lane does exactly what the scalar loop does to its element (a separate
// multiply and subtract, or one division), so results are identical on every
// path; only the speed differs.

#include <cstddef>
#include <type_traits>

#include <immintrin.h>

#include "morvane/linalg/scalar_ops.h"

namespace morvane {

namespace detail {

inline bool avx2_usable() noexcept {
    static const bool usable = __builtin_cpu_supports("avx2");
    return usable;
}

[[gnu::target("avx2")]] inline void sub_scaled_avx2(double *dst, const double *src, double m, std::size_t n) noexcept {
    const __m256d vm = _mm256_set1_pd(m);
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        __m256d a = _mm256_loadu_pd(dst + c), b = _mm256_loadu_pd(dst + c + 4);
        a = _mm256_sub_pd(a, _mm256_mul_pd(vm, _mm256_loadu_pd(src + c)));
        b = _mm256_sub_pd(b, _mm256_mul_pd(vm, _mm256_loadu_pd(src + c + 4)));
        _mm256_storeu_pd(dst + c, a);
        _mm256_storeu_pd(dst + c + 4, b);
    }
    for (; c < n; ++c) dst[c] = dst[c] - m * src[c];
}

[[gnu::target("avx2")]] inline void sub_scaled_avx2(float *dst, const float *src, float m, std::size_t n) noexcept {
    const __m256 vm = _mm256_set1_ps(m);
    std::size_t c = 0;
    for (; c + 16 <= n; c += 16) {
        __m256 a = _mm256_loadu_ps(dst + c), b = _mm256_loadu_ps(dst + c + 8);
        a = _mm256_sub_ps(a, _mm256_mul_ps(vm, _mm256_loadu_ps(src + c)));
        b = _mm256_sub_ps(b, _mm256_mul_ps(vm, _mm256_loadu_ps(src + c + 8)));
        _mm256_storeu_ps(dst + c, a);
        _mm256_storeu_ps(dst + c + 8, b);
    }
    for (; c < n; ++c) dst[c] = dst[c] - m * src[c];
}

[[gnu::target("avx2")]] inline void divide_avx2(double *dst, double d, std::size_t n) noexcept {
    const __m256d vd = _mm256_set1_pd(d);
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4) _mm256_storeu_pd(dst + c, _mm256_div_pd(_mm256_loadu_pd(dst + c), vd));
    for (; c < n; ++c) dst[c] = dst[c] / d;
}

[[gnu::target("avx2")]] inline void divide_avx2(float *dst, float d, std::size_t n) noexcept {
    const __m256 vd = _mm256_set1_ps(d);
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) _mm256_storeu_ps(dst + c, _mm256_div_ps(_mm256_loadu_ps(dst + c), vd));
    for (; c < n; ++c) dst[c] = dst[c] / d;
}

}  // namespace detail

/// dst[c] ← dst[c] − m·src[c] for c < n. dst and src do not overlap.
template <class T>
inline void sub_scaled(T *__restrict dst, const T *__restrict src, T m, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (detail::avx2_usable()) return detail::sub_scaled_avx2(dst, src, m, n);
    }
    for (std::size_t c = 0; c < n; ++c) dst[c] = sub_product(dst[c], m, src[c]);
}

/// dst[c] ← dst[c] / d for c < n (integers: truncating, wrapping quotient).
template <class T>
inline void divide_row(T *dst, T d, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (detail::avx2_usable()) return detail::divide_avx2(dst, d, n);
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
