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

}  // namespace

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    Steps::rotate(a, b, x, y, c, s, n);
}
void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept {
    Steps::apply_rotations(R, ld, width, rot, count);
}
Largest largest_magnitude(const double *x, std::size_t n) noexcept { return Steps::largest_magnitude(x, n); }
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    return Steps::first_to_revisit(a, b, least, at, ca, cb, n);
}

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
