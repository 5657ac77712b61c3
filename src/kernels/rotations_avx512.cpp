// The rotation kernels on 512-bit AVX-512F registers. This unit alone is
// compiled with -mavx512f (see cmake/kernel_flags.cmake), without FMA: every
// lane computes exactly the scalar expression. The dispatching entries
// (rotations.cpp) call it only where active_isa() is Isa::Avx512. Built on
// x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>

#include "rotation_steps.h"
#include "rotation_units.h"

namespace morvane::kernels::avx512 {
namespace {

struct W {
    using V = __m512d;
    static constexpr std::size_t lanes = 8;
    static V load(const double *p) { return _mm512_loadu_pd(p); }
    static void store(double *p, V v) { _mm512_storeu_pd(p, v); }
    static V splat(double x) { return _mm512_set1_pd(x); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V magnitude(V a) { return _mm512_abs_pd(a); }
    // The zero-masked form with every lane kept, and the lanes through
    // memory: GCC 12 warns that the plain forms read an undefined register.
    static V larger(V a, V b) { return _mm512_maskz_max_pd(0xff, a, b); }
    static double largest_lane(V a) {
        double lane[lanes];
        _mm512_storeu_pd(lane, a);
        double best = lane[0];
        for (std::size_t i = 1; i < lanes; ++i) best = lane[i] > best ? lane[i] : best;
        return best;
    }
    static unsigned equal(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static unsigned at_least(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static unsigned equal_index(const std::size_t *p, std::size_t v) {
        return _mm512_cmpeq_epi64_mask(_mm512_loadu_si512(p), _mm512_set1_epi64(static_cast<long long>(v)));
    }
};

using Steps = RotationSteps<W>;

}  // namespace

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    Steps::rotate(a, b, x, y, c, s, n);
}
double max_magnitude(const double *x, std::size_t n) noexcept { return Steps::max_magnitude(x, n); }
std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept {
    return Steps::first_of_magnitude(x, n, value);
}
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    return Steps::first_to_revisit(a, b, least, at, ca, cb, n);
}

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
