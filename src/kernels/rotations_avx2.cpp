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

/// The largest magnitude and its first position from lanes that kept theirs
/// (best, first) and the search of the entries past them, which started
/// from the lanes' largest and ended with `value`, found at `at` (n where
/// none was larger). Positions are absolute, the result's counted from `from`.
Largest combine_lanes(__m256d best, __m256i first, double value, std::size_t at, std::size_t from,
                      std::size_t n) noexcept {
    if (at < n) return {value, at - from};
    if (!(value > 0.0)) return {value, n - from};
    // A strictly larger one past the lanes would have replaced the value, so
    // the first of the lanes' holders is first. Positions fit in 63 bits, so
    // the signed comparison orders them.
    const __m256i none = _mm256_set1_epi64x(static_cast<long long>(n));
    const __m256d held = _mm256_cmp_pd(best, _mm256_set1_pd(value), _CMP_EQ_OQ);
    __m256i where = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(none), _mm256_castsi256_pd(first), held));
    const __m256i swapped = _mm256_permute4x64_epi64(where, 0x4e);
    where = _mm256_blendv_epi8(where, swapped, _mm256_cmpgt_epi64(where, swapped));
    const __m256i neighbour = _mm256_shuffle_epi32(where, 0x4e);
    where = _mm256_blendv_epi8(where, neighbour, _mm256_cmpgt_epi64(where, neighbour));
    return {value, static_cast<std::size_t>(_mm256_extract_epi64(where, 0)) - from};
}

/// The rotation and both searches in one pass: each lane keeps, for each
/// row, its largest magnitude and where it first saw it, among the entries
/// from the row's start on (and, in x, other than x[zero]).
RotatedLargest rotate_and_search_fused(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                       std::size_t from_x, std::size_t from_y) noexcept {
    constexpr std::size_t w = W::count;
    const auto vc = W::splat(c), vs = W::splat(s);
    // The pair at zero rotates to exact zeros, which are never larger than
    // anything kept, so no lane needs to leave x[zero] out; y[zero] gets its
    // value afterwards.
    const double x_zero = x[zero], y_zero = y[zero];
    x[zero] = 0.0, y[zero] = 0.0;
    // Lanes below from (at > from - 1) count as 0, never larger; only the
    // first register of a row's part holds such lanes.
    const __m256i below_x = _mm256_set1_epi64x(static_cast<long long>(from_x) - 1);
    const __m256i below_y = _mm256_set1_epi64x(static_cast<long long>(from_y) - 1);
    const __m256i step = _mm256_set1_epi64x(w);
    __m256i at = _mm256_set_epi64x(3, 2, 1, 0);
    __m256i first_x = _mm256_set1_epi64x(static_cast<long long>(n)), first_y = first_x;
    __m256d best_x = _mm256_setzero_pd(), best_y = best_x;
    // Registers wholly before a row's part need no search: the rotation
    // alone runs there, then one row is searched, then both.
    const auto step_rows = [&](std::size_t j, bool search_x, bool search_y, bool start_x, bool start_y) {
        const auto a = W::loadu(x + j), b = W::loadu(y + j);
        const auto nx = W::sub(W::mul(vc, a), W::mul(vs, b)), ny = W::add(W::mul(vs, a), W::mul(vc, b));
        W::storeu(x + j, nx);
        W::storeu(y + j, ny);
        if (search_x) {
            auto mx = W::magnitude(nx);
            if (start_x) mx = _mm256_and_pd(mx, _mm256_castsi256_pd(_mm256_cmpgt_epi64(at, below_x)));
            keep_larger(mx, at, best_x, first_x);
        }
        if (search_y) {
            auto my = W::magnitude(ny);
            if (start_y) my = _mm256_and_pd(my, _mm256_castsi256_pd(_mm256_cmpgt_epi64(at, below_y)));
            keep_larger(my, at, best_y, first_y);
        }
        at = _mm256_add_epi64(at, step);
    };
    const std::size_t whole = n - n % w;
    const std::size_t start_x = from_x - from_x % w, start_y = from_y - from_y % w;
    const std::size_t one = start_x < start_y ? start_x : start_y, both = start_x < start_y ? start_y : start_x;
    std::size_t j = 0;
    for (; j < one && j < whole; j += w) step_rows(j, false, false, false, false);
    if (j < both && j < whole) {
        if (start_x < start_y) {
            step_rows(j, true, false, true, false);
            for (j += w; j < both && j < whole; j += w) step_rows(j, true, false, false, false);
        } else {
            step_rows(j, false, true, false, true);
            for (j += w; j < both && j < whole; j += w) step_rows(j, false, true, false, false);
        }
    }
    if (j < whole) {
        step_rows(j, true, true, start_x == both, start_y == both);
        for (j += w; j < whole; j += w) step_rows(j, true, true, false, false);
    }
    for (; j < n; ++j) {
        const double a = x[j], b = y[j];
        x[j] = c * a - s * b;
        y[j] = s * a + c * b;
    }
    x[zero] = 0.0;
    y[zero] = s * x_zero + c * y_zero;
    if (zero >= from_y && zero < whole) {
        // The lanes searched y[zero] as a zero, which never counts; its own
        // value joins its lane now, as the lane would have taken it.
        alignas(32) double best[w];
        alignas(32) long long first[w];
        W::storeu(best, best_y);
        _mm256_store_si256(reinterpret_cast<__m256i *>(first), first_y);
        const double v = __builtin_fabs(y[zero]);
        const std::size_t lane = zero % w;
        const auto at_zero = static_cast<long long>(zero);
        if (v > best[lane] || (v == best[lane] && v > 0.0 && at_zero < first[lane]))
            best[lane] = v, first[lane] = at_zero;
        best_y = W::loadu(best);
        first_y = _mm256_load_si256(reinterpret_cast<const __m256i *>(first));
    }
    // The entries past the lanes, searched once the lanes' largest is known.
    double value_x = W::largest_lane(best_x), value_y = W::largest_lane(best_y);
    std::size_t at_x = n, at_y = n;
    for (j = whole; j < n; ++j) {
        if (j >= from_x && __builtin_fabs(x[j]) > value_x) value_x = __builtin_fabs(x[j]), at_x = j;
        if (j >= from_y && __builtin_fabs(y[j]) > value_y) value_y = __builtin_fabs(y[j]), at_y = j;
    }
    return {combine_lanes(best_x, first_x, value_x, at_x, from_x, n),
            combine_lanes(best_y, first_y, value_y, at_y, from_y, n)};
}

/// One pass without data-dependent branches, as the AVX-512 unit does it:
/// each lane keeps its largest magnitude and where it first saw it, then the
/// first position among the lanes that hold the largest of all is the first
/// position overall.
Largest largest_magnitude_indexed(const double *x, std::size_t n) noexcept {
    constexpr std::size_t w = W::count;
    // Two accumulators, for even and odd vectors, to halve the dependency chain.
    const __m256i step = _mm256_set1_epi64x(2 * w);
    __m256i at0 = _mm256_set_epi64x(3, 2, 1, 0), at1 = _mm256_set_epi64x(7, 6, 5, 4);
    __m256i first0 = _mm256_set1_epi64x(static_cast<long long>(n)), first1 = first0;
    __m256d best0 = _mm256_setzero_pd(), best1 = best0;
    std::size_t c = 0;
    for (; c + 2 * w <= n; c += 2 * w) {
        keep_larger(W::magnitude(W::loadu(x + c)), at0, best0, first0);
        keep_larger(W::magnitude(W::loadu(x + c + w)), at1, best1, first1);
        at0 = _mm256_add_epi64(at0, step), at1 = _mm256_add_epi64(at1, step);
    }
    if (c + w <= n) keep_larger(W::magnitude(W::loadu(x + c)), at0, best0, first0), c += w;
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
RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept {
    return rotate_and_search_fused(x, y, c, s, n, zero, from_x, from_y);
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
