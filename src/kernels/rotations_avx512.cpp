// The rotation kernels on 512-bit AVX-512F registers. This unit alone is
// compiled for AVX-512F (the _avx512 suffix, see cmake/kernel_flags.cmake);
// the build never contracts a multiply and an add, so every lane computes
// exactly the scalar expression. Only the AVX-512 kernel table reaches it.
// Built on x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "lanes.h"
#include "rotation_steps.h"
#include "rotation_units.h"

namespace morvane::kernels::avx512 {
namespace {

/// The AVX-512 lanes of doubles, with what the rotation steps need beyond
/// lane-wise arithmetic (see rotation_steps.h).
struct W : Lanes<Avx512Registers, double> {
    using V = reg;
    static constexpr std::size_t column_registers = 1;
    static constexpr bool partial = true;
    static __mmask8 first(std::size_t count) { return static_cast<__mmask8>((1u << count) - 1); }
    static V load_part(const double *p, std::size_t count) { return _mm512_maskz_loadu_pd(first(count), p); }
    static void store_part(double *p, V v, std::size_t count) { _mm512_mask_storeu_pd(p, first(count), v); }
    static unsigned equal_index_part(const std::size_t *p, std::size_t v, std::size_t count) {
        return _mm512_cmpeq_epi64_mask(_mm512_maskz_loadu_epi64(first(count), p),
                                       _mm512_set1_epi64(static_cast<long long>(v)));
    }
    static V magnitude(V a) { return _mm512_abs_pd(a); }
    // The zero-masked forms with every lane kept: GCC 12 warns that the
    // plain ones read an undefined register.
    static V larger(V a, V b) { return _mm512_maskz_max_pd(0xff, a, b); }
    static double largest_lane(V a) {
        a = larger(a, _mm512_maskz_shuffle_f64x2(0xff, a, a, 0x4e));  // the 256-bit halves swapped
        a = larger(a, _mm512_maskz_shuffle_f64x2(0xff, a, a, 0xb1));  // the 128-bit pairs swapped
        a = larger(a, _mm512_maskz_permute_pd(0xff, a, 0x55));        // the neighbours swapped
        return _mm512_cvtsd_f64(a);
    }
    static unsigned equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static unsigned at_least(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static unsigned equal_index(const std::size_t *p, std::size_t v) {
        return _mm512_cmpeq_epi64_mask(_mm512_loadu_si512(p), _mm512_set1_epi64(static_cast<long long>(v)));
    }
};

using Steps = RotationSteps<W>;

/// The smallest of the eight lanes, as unsigned integers.
std::size_t smallest_lane(__m512i a) {
    a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_i64x2(0xff, a, a, 0x4e));
    a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_i64x2(0xff, a, a, 0xb1));
    a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_epi32(0xffff, a, _MM_PERM_BADC));
    return static_cast<std::size_t>(_mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xf, a, 0)));
}

/// One pass without data-dependent branches: each lane keeps its largest
/// magnitude and where it first saw it (a strictly larger one replaces it,
/// and NaN is never larger), then the first position among the lanes that
/// hold the largest of all is the first position overall.
Largest largest_magnitude_indexed(const double *x, std::size_t n) noexcept {
    constexpr std::size_t w = W::count;
    // Two accumulators, for even and odd vectors, to halve the dependency
    // chain; the first position among the holders of the largest of all
    // sixteen lanes is still the first position overall.
    const __m512i step = _mm512_set1_epi64(2 * w);
    __m512i at0 = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), at1 = _mm512_set_epi64(15, 14, 13, 12, 11, 10, 9, 8);
    __m512i first0 = _mm512_set1_epi64(static_cast<long long>(n)), first1 = first0;
    __m512d best0 = _mm512_setzero_pd(), best1 = best0;
    const auto update = [](__m512d m, __m512d &best, __m512i &first, __m512i at) {
        first = _mm512_mask_mov_epi64(first, _mm512_cmp_pd_mask(m, best, _CMP_GT_OQ), at);
        best = W::larger(m, best);
    };
    std::size_t c = 0;
    for (; c + 2 * w <= n; c += 2 * w) {
        update(W::magnitude(W::loadu(x + c)), best0, first0, at0);
        update(W::magnitude(W::loadu(x + c + w)), best1, first1, at1);
        at0 = _mm512_add_epi64(at0, step), at1 = _mm512_add_epi64(at1, step);
    }
    if (c + w <= n) {
        update(W::magnitude(W::loadu(x + c)), best0, first0, at0);
        c += w, at0 = _mm512_add_epi64(at0, _mm512_set1_epi64(w));
    }
    if (c < n) update(W::magnitude(W::load_part(x + c, n - c)), best1, first1, at0);
    const double value = W::largest_lane(W::larger(best0, best1));
    const __m512d v = _mm512_set1_pd(value);
    const __m512i none = _mm512_set1_epi64(static_cast<long long>(n));
    const __m512i where0 = _mm512_mask_mov_epi64(none, _mm512_cmp_pd_mask(best0, v, _CMP_EQ_OQ), first0);
    const __m512i where1 = _mm512_mask_mov_epi64(none, _mm512_cmp_pd_mask(best1, v, _CMP_EQ_OQ), first1);
    const std::size_t where = smallest_lane(_mm512_maskz_min_epu64(0xff, where0, where1));
    return {value, value > 0.0 ? where : n};
}

}  // namespace

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    Steps::rotate(a, b, x, y, c, s, n);
}
RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept {
    rotate(x, y, x, y, c, s, n);
    x[zero] = 0.0;
    return {largest_magnitude(x + from_x, n - from_x), largest_magnitude(y + from_y, n - from_y)};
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

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
