// The rotation kernels for every processor: the scalar loops, which the
// compiler may vectorise at the baseline width (the build never contracts a
// multiply and an add). The magnitude searches use the baseline SSE2
// registers on x86-64.

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "rotation_units.h"

namespace morvane::kernels::portable {

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    for (std::size_t j = 0; j < n; ++j) {
        const double aj = a[j], bj = b[j];
        x[j] = c * aj - s * bj;
        y[j] = s * aj + c * bj;
    }
}

void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept {
    // Blocks of 8 columns, which the compiler may vectorise; a block of the
    // rows stays in the first-level cache through the whole sequence.
    constexpr std::size_t block = 8;
    for (std::size_t j0 = 0; j0 < width; j0 += block) {
        const std::size_t j1 = width - j0 < block ? width : j0 + block;
        for (std::size_t k = 0; k < count; ++k) {
            double *x = R + rot[k].p * ld, *y = R + rot[k].q * ld;
            const double c = rot[k].c, s = rot[k].s;
            for (std::size_t j = j0; j < j1; ++j) {
                const double a = x[j], b = y[j];
                x[j] = c * a - s * b;
                y[j] = s * a + c * b;
            }
        }
    }
}

std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    for (std::size_t r = 0; r < n; ++r)
        if (at[r] == ca || at[r] == cb || std::fabs(a[r]) >= least[r] || std::fabs(b[r]) >= least[r]) return r;
    return n;
}

namespace {

#if defined(__x86_64__)

double max_magnitude(const double *x, std::size_t n) noexcept {
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d m0 = _mm_setzero_pd(), m1 = _mm_setzero_pd();
    const std::size_t whole = n - n % 4;
    // maxpd returns its second operand when either is NaN, so NaN never enters.
    for (std::size_t c = 0; c < whole; c += 4) {
        m0 = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + c)), m0);
        m1 = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + c + 2)), m1);
    }
    m0 = _mm_max_pd(m0, m1);
    double best = std::max(_mm_cvtsd_f64(m0), _mm_cvtsd_f64(_mm_unpackhi_pd(m0, m0)));
    for (std::size_t c = whole; c < n; ++c)
        if (std::fabs(x[c]) > best) best = std::fabs(x[c]);
    return best;
}

std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept {
    const __m128d sign = _mm_set1_pd(-0.0), v = _mm_set1_pd(value);
    std::size_t c = 0;
    for (; c + 2 <= n; c += 2)
        if (int hit = _mm_movemask_pd(_mm_cmpeq_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + c)), v)))
            return c + (hit & 1 ? 0 : 1);
    while (c < n && std::fabs(x[c]) != value) ++c;
    return c;
}

#else

// The largest magnitude is one value, whichever order finds it; a strict
// comparison from zero never takes NaN.
double max_magnitude(const double *x, std::size_t n) noexcept {
    double best = 0.0;
    for (std::size_t c = 0; c < n; ++c)
        if (std::fabs(x[c]) > best) best = std::fabs(x[c]);
    return best;
}

std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept {
    std::size_t c = 0;
    while (c < n && std::fabs(x[c]) != value) ++c;
    return c;
}

#endif

}  // namespace

Largest largest_magnitude(const double *x, std::size_t n) noexcept {
    const double best = max_magnitude(x, n);
    return {best, best > 0.0 ? first_of_magnitude(x, n, best) : n};
}

RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept {
    rotate(x, y, x, y, c, s, n);
    x[zero] = 0.0;
    return {largest_magnitude(x + from_x, n - from_x), largest_magnitude(y + from_y, n - from_y)};
}

}  // namespace morvane::kernels::portable
