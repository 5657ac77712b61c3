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
    static constexpr bool fused_search = false;
    static constexpr bool indexed_search = true;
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
    /// The smallest of the eight lanes (non-negative, so as unsigned).
    static long smallest_position(positions p) {
        __m512i a = reinterpret_cast<__m512i>(p);
        a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_i64x2(0xff, a, a, 0x4e));
        a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_i64x2(0xff, a, a, 0xb1));
        a = _mm512_maskz_min_epu64(0xff, a, _mm512_maskz_shuffle_epi32(0xffff, a, _MM_PERM_BADC));
        return _mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xf, a, 0));
    }
};

using Steps = RotationSteps<W>;

}  // namespace

MORVANE_ROTATION_UNIT_DEFINITIONS(Steps)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
