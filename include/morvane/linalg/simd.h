#pragma once
// 256-bit vectors of float or double for the elimination kernels, used only
// inside functions compiled for AVX2 (and only called once the processor is
// known to have it). Multiplies and subtractions stay separate instructions:
// a lane computes exactly what the scalar expression computes.

#include <cstddef>

#include <immintrin.h>

namespace morvane::simd {

inline bool avx2_usable() noexcept {
    static const bool usable = __builtin_cpu_supports("avx2");
    return usable;
}

template <class T>
struct Avx2;

template <>
struct Avx2<double> {
    using V = __m256d;
    static constexpr std::size_t lanes = 4;
    [[gnu::target("avx2")]] static V load(const double *p) { return _mm256_loadu_pd(p); }
    [[gnu::target("avx2")]] static void store(double *p, V v) { _mm256_storeu_pd(p, v); }
    [[gnu::target("avx2")]] static V splat(double x) { return _mm256_set1_pd(x); }
    [[gnu::target("avx2")]] static V zero() { return _mm256_setzero_pd(); }
    [[gnu::target("avx2")]] static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    [[gnu::target("avx2")]] static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    [[gnu::target("avx2")]] static V add(V a, V b) { return _mm256_add_pd(a, b); }
    [[gnu::target("avx2")]] static V div(V a, V b) { return _mm256_div_pd(a, b); }
};

template <>
struct Avx2<float> {
    using V = __m256;
    static constexpr std::size_t lanes = 8;
    [[gnu::target("avx2")]] static V load(const float *p) { return _mm256_loadu_ps(p); }
    [[gnu::target("avx2")]] static void store(float *p, V v) { _mm256_storeu_ps(p, v); }
    [[gnu::target("avx2")]] static V splat(float x) { return _mm256_set1_ps(x); }
    [[gnu::target("avx2")]] static V zero() { return _mm256_setzero_ps(); }
    [[gnu::target("avx2")]] static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    [[gnu::target("avx2")]] static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    [[gnu::target("avx2")]] static V add(V a, V b) { return _mm256_add_ps(a, b); }
    [[gnu::target("avx2")]] static V div(V a, V b) { return _mm256_div_ps(a, b); }
};

}  // namespace morvane::simd
