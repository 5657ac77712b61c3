// The rotation kernels on 256-bit AVX2 registers. This unit alone is
// compiled with -mavx2 (see cmake/kernel_flags.cmake), without FMA: every
// lane computes exactly the scalar expression. The dispatching entries
// (rotations.cpp) call it only where active_isa() is Isa::Avx2. Built on
// x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "rotation_steps.h"
#include "rotation_units.h"

namespace morvane::kernels::avx2 {
namespace {

struct W {
    using V = __m256d;
    static constexpr std::size_t column_registers = 2;
    static constexpr std::size_t lanes = 4;
    static constexpr bool partial = false;
    static V load(const double *p) { return _mm256_loadu_pd(p); }
    static void store(double *p, V v) { _mm256_storeu_pd(p, v); }
    static V splat(double x) { return _mm256_set1_pd(x); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V magnitude(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static V larger(V a, V b) { return _mm256_max_pd(a, b); }
    static double largest_lane(V a) {
        const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
        return _mm_cvtsd_f64(_mm_max_pd(m, _mm_unpackhi_pd(m, m)));
    }
    static unsigned equal(V a, V b) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)));
    }
    static unsigned at_least(V a, V b) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GE_OQ)));
    }
    static unsigned equal_index(const std::size_t *p, std::size_t v) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i hit = _mm256_cmpeq_epi64(x, _mm256_set1_epi64x(static_cast<long long>(v)));
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(hit)));
    }
};

using Steps = RotationSteps<W>;

/// Where a lane of `more` is larger (NaN never is), its value and position
/// replace those kept.
void keep_larger(__m256d more, __m256i at, __m256d &best, __m256i &first) {
    const __m256d larger = _mm256_cmp_pd(more, best, _CMP_GT_OQ);
    first = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(first), _mm256_castsi256_pd(at), larger));
    best = W::larger(more, best);
}

/// One pass without data-dependent branches, as the AVX-512 unit does it:
/// each lane keeps its largest magnitude and where it first saw it, then the
/// first position among the lanes that hold the largest of all is the first
/// position overall.
Largest largest_magnitude_indexed(const double *x, std::size_t n) noexcept {
    constexpr std::size_t w = W::lanes;
    // Two accumulators, for even and odd vectors, to halve the dependency chain.
    const __m256i step = _mm256_set1_epi64x(2 * w);
    __m256i at0 = _mm256_set_epi64x(3, 2, 1, 0), at1 = _mm256_set_epi64x(7, 6, 5, 4);
    __m256i first0 = _mm256_set1_epi64x(static_cast<long long>(n)), first1 = first0;
    __m256d best0 = _mm256_setzero_pd(), best1 = best0;
    std::size_t c = 0;
    for (; c + 2 * w <= n; c += 2 * w) {
        keep_larger(W::magnitude(W::load(x + c)), at0, best0, first0);
        keep_larger(W::magnitude(W::load(x + c + w)), at1, best1, first1);
        at0 = _mm256_add_epi64(at0, step), at1 = _mm256_add_epi64(at1, step);
    }
    if (c + w <= n) keep_larger(W::magnitude(W::load(x + c)), at0, best0, first0), c += w;
    double value = W::largest_lane(W::larger(best0, best1));
    // The tail after the lanes: a strictly larger one is also first.
    std::size_t tail = n;
    for (; c < n; ++c)
        if (__builtin_fabs(x[c]) > value) value = __builtin_fabs(x[c]), tail = c;
    if (!(value > 0.0)) return {value, n};
    if (tail < n) return {value, tail};
    // Positions fit in 63 bits, so the signed comparison orders them.
    const __m256d v = _mm256_set1_pd(value);
    const __m256i none = _mm256_set1_epi64x(static_cast<long long>(n));
    const __m256i where0 = _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(none), _mm256_castsi256_pd(first0), _mm256_cmp_pd(best0, v, _CMP_EQ_OQ)));
    const __m256i where1 = _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(none), _mm256_castsi256_pd(first1), _mm256_cmp_pd(best1, v, _CMP_EQ_OQ)));
    alignas(32) long long lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lane), where0);
    _mm256_store_si256(reinterpret_cast<__m256i *>(lane + 4), where1);
    long long where = lane[0];
    for (int i = 1; i < 8; ++i) where = lane[i] < where ? lane[i] : where;
    return {value, static_cast<std::size_t>(where)};
}

}  // namespace

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    Steps::rotate(a, b, x, y, c, s, n);
}
void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept {
    Steps::apply_rotations(R, ld, width, rot, count);
}
Largest largest_magnitude(const double *x, std::size_t n) noexcept { return largest_magnitude_indexed(x, n); }
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    return Steps::first_to_revisit(a, b, least, at, ca, cb, n);
}

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
