// The rotation kernels on 256-bit AVX2 registers. This unit alone is
// compiled for AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); the
// build never contracts a multiply and an add, so every lane computes
// exactly the scalar expression. Only the AVX2 kernel table reaches it.
// Built on x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "lanes.h"
#include "rotation_steps.h"
#include "rotation_units.h"

namespace morvane::kernels::avx2 {
namespace {

/// The AVX2 lanes of doubles, with what the rotation steps need beyond
/// lane-wise arithmetic (see rotation_steps.h).
struct W : Lanes<Avx2Registers, double> {
    using V = reg;
    static constexpr std::size_t column_registers = 2;
    static constexpr bool partial = false;
    static constexpr bool fused_search = true;
    static constexpr bool indexed_search = true;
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

}  // namespace

MORVANE_ROTATION_UNIT_DEFINITIONS(Steps)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
