#pragma once
// The rotation kernels on one vector width, for the unit that includes this
// header: the rotations and the magnitude searches of the Jacobi iteration,
// written once for every instruction set. That unit describes its registers
// in a struct W (in its unnamed namespace): its Lanes of doubles (lanes.h:
// the register type `V`, `count` lanes, the matching `positions` register of
// signed 64-bit lanes, loadu, storeu, splat, mul, add, sub) with magnitude
// (the sign cleared), larger (the second operand when either is NaN, as maxpd
// does), largest_lane, and bit masks of the lanes where a == b, a >= b
// (ordered, so false with NaN) and where 64-bit integers equal a value. Where
// W::partial is true, W also loads and stores the first `count` lanes alone
// (load_part reads zeros into the others) and the tails run in one masked
// step; elsewhere they run the scalar expressions. W::column_registers is how
// many registers of columns apply_rotations carries through each rotation,
// W::indexed_search whether the searches keep positions in the lanes,
// W::fused_search whether a rotation and its searches run in one pass, and
// W::smallest_position, where W has it, the unit's reduction of positions.
//
// Everything lives in an unnamed namespace and calls builtins rather than
// library functions, like lanes.h, so that no unit's code can stand in for
// another's at link time.

#include <cstddef>

#include "morvane/kernels/rotations.h"

namespace morvane::kernels {
namespace {

/// The bit mask of the first k lanes.
constexpr unsigned lanes_below(std::size_t k) { return (1u << k) - 1; }

template <class W>
struct RotationSteps {
    static void rotate(const double *a, const double *b, double *x, double *y, double c, double s,
                       std::size_t n) noexcept {
        constexpr std::size_t w = W::count;
        const auto vc = W::splat(c), vs = W::splat(s);
        std::size_t j = 0;
        for (; j + 2 * w <= n; j += 2 * w) {
            const auto a0 = W::loadu(a + j), b0 = W::loadu(b + j), a1 = W::loadu(a + j + w), b1 = W::loadu(b + j + w);
            W::storeu(x + j, W::sub(W::mul(vc, a0), W::mul(vs, b0)));
            W::storeu(y + j, W::add(W::mul(vs, a0), W::mul(vc, b0)));
            W::storeu(x + j + w, W::sub(W::mul(vc, a1), W::mul(vs, b1)));
            W::storeu(y + j + w, W::add(W::mul(vs, a1), W::mul(vc, b1)));
        }
        for (; j + w <= n; j += w) {
            const auto va = W::loadu(a + j), vb = W::loadu(b + j);
            W::storeu(x + j, W::sub(W::mul(vc, va), W::mul(vs, vb)));
            W::storeu(y + j, W::add(W::mul(vs, va), W::mul(vc, vb)));
        }
        if constexpr (W::partial) {
            if (j < n) {
                const auto va = W::load_part(a + j, n - j), vb = W::load_part(b + j, n - j);
                W::store_part(x + j, W::sub(W::mul(vc, va), W::mul(vs, vb)), n - j);
                W::store_part(y + j, W::add(W::mul(vs, va), W::mul(vc, vb)), n - j);
            }
        } else {
            for (; j < n; ++j) {
                const double aj = a[j], bj = b[j];
                x[j] = c * aj - s * bj;
                y[j] = s * aj + c * bj;
            }
        }
    }

    static void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                                std::size_t count) noexcept {
        constexpr std::size_t w = W::count, u = W::column_registers;
        std::size_t j = 0;
        // u registers of columns at a time: a column block of the rows is
        // ld·u·w doubles, small enough to stay in the first-level cache.
        // Successive rotations often share a row, so each one waits for the
        // stores of the one before; u independent registers overlap u such
        // chains.
        for (; j + u * w <= width; j += u * w)
            for (std::size_t k = 0; k < count; ++k) {
                double *x = R + rot[k].p * ld + j, *y = R + rot[k].q * ld + j;
                const auto vc = W::splat(rot[k].c), vs = W::splat(rot[k].s);
                for (std::size_t i = 0; i < u * w; i += w) {
                    const auto va = W::loadu(x + i), vb = W::loadu(y + i);
                    W::storeu(x + i, W::sub(W::mul(vc, va), W::mul(vs, vb)));
                    W::storeu(y + i, W::add(W::mul(vs, va), W::mul(vc, vb)));
                }
            }
        for (; j + w <= width; j += w)
            for (std::size_t k = 0; k < count; ++k) {
                double *x = R + rot[k].p * ld + j, *y = R + rot[k].q * ld + j;
                const auto vc = W::splat(rot[k].c), vs = W::splat(rot[k].s);
                const auto va = W::loadu(x), vb = W::loadu(y);
                W::storeu(x, W::sub(W::mul(vc, va), W::mul(vs, vb)));
                W::storeu(y, W::add(W::mul(vs, va), W::mul(vc, vb)));
            }
        if (j < width)
            for (std::size_t k = 0; k < count; ++k) {
                double *x = R + rot[k].p * ld, *y = R + rot[k].q * ld;
                const double c = rot[k].c, s = rot[k].s;
                for (std::size_t i = j; i < width; ++i) {
                    const double a = x[i], b = y[i];
                    x[i] = c * a - s * b;
                    y[i] = s * a + c * b;
                }
            }
    }

    using P = typename W::positions;

    static P splat_position(std::size_t v) noexcept { return P{} + static_cast<long>(v); }
    /// Positions from..from+count-1, one per lane.
    static P lane_positions(std::size_t from) noexcept {
        P p{};
        for (std::size_t i = 0; i < W::count; ++i) p[i] = static_cast<long>(from + i);
        return p;
    }

    /// Where a lane of `more` is larger (NaN never is), its value and
    /// position replace those kept.
    static void keep_larger(typename W::V more, P at, typename W::V &best, P &first) noexcept {
        first = more > best ? at : first;
        best = W::larger(more, best);
    }

    /// The smallest lane of p: the unit's own reduction where it has one.
    static long smallest_position(P p) noexcept {
        if constexpr (requires { W::smallest_position(p); }) {
            return W::smallest_position(p);
        } else {
            long at = p[0];
            for (std::size_t i = 1; i < W::count; ++i) at = p[i] < at ? p[i] : at;
            return at;
        }
    }

    /// The first position among the lanes of (best, first) that hold `value`;
    /// `none` where no lane does. Positions fit in 63 bits, so the signed
    /// comparison orders them.
    static P holders(typename W::V best, P first, double value, long none) noexcept {
        return best == W::splat(value) ? first : splat_position(static_cast<std::size_t>(none));
    }
    static long first_holder(typename W::V best, P first, double value, long none) noexcept {
        return smallest_position(holders(best, first, value, none));
    }

    /// The largest magnitude and where it first occurs: in one pass where
    /// the unit keeps positions in its lanes (W::indexed_search), otherwise
    /// the largest first and then its first position, which narrow registers
    /// do faster.
    static Largest largest_magnitude(const double *x, std::size_t n) noexcept {
        if constexpr (W::indexed_search) {
            return largest_magnitude_indexed(x, n);
        } else {
            const double best = max_magnitude(x, n);
            return {best, best > 0.0 ? first_of_magnitude(x, n, best) : n};
        }
    }

    static double max_magnitude(const double *x, std::size_t n) noexcept {
        constexpr std::size_t w = W::count;
        auto m0 = W::splat(0.0), m1 = W::splat(0.0);
        std::size_t c = 0;
        // The accumulator is the second operand, so NaN never enters it.
        for (; c + 2 * w <= n; c += 2 * w) {
            m0 = W::larger(W::magnitude(W::loadu(x + c)), m0);
            m1 = W::larger(W::magnitude(W::loadu(x + c + w)), m1);
        }
        if (c + w <= n) m0 = W::larger(W::magnitude(W::loadu(x + c)), m0), c += w;
        // Zeros in the lanes past the end leave the largest unchanged.
        if constexpr (W::partial) {
            if (c < n) m1 = W::larger(W::magnitude(W::load_part(x + c, n - c)), m1);
            return W::largest_lane(W::larger(m0, m1));
        } else {
            double best = W::largest_lane(W::larger(m0, m1));
            for (; c < n; ++c)
                if (__builtin_fabs(x[c]) > best) best = __builtin_fabs(x[c]);
            return best;
        }
    }

    static std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept {
        constexpr std::size_t w = W::count;
        const auto v = W::splat(value);
        std::size_t c = 0;
        for (; c + w <= n; c += w)
            if (const unsigned hit = W::equal(W::magnitude(W::loadu(x + c)), v)) return c + __builtin_ctz(hit);
        if constexpr (W::partial) {
            if (c < n)
                if (const unsigned hit = W::equal(W::magnitude(W::load_part(x + c, n - c)), v) & lanes_below(n - c))
                    return c + __builtin_ctz(hit);
            return n;
        } else {
            while (c < n && __builtin_fabs(x[c]) != value) ++c;
            return c;
        }
    }

    /// One pass without data-dependent branches: each lane keeps its largest
    /// magnitude and where it first saw it (a strictly larger one replaces
    /// it, and NaN is never larger), then the first position among the lanes
    /// that hold the largest of all is the first position overall.
    static Largest largest_magnitude_indexed(const double *x, std::size_t n) noexcept {
        constexpr std::size_t w = W::count;
        // Two accumulators, for even and odd registers, to halve the
        // dependency chain.
        const P step = splat_position(2 * w);
        P at0 = lane_positions(0), at1 = lane_positions(w);
        P first0 = splat_position(n), first1 = first0;
        auto best0 = W::splat(0.0), best1 = best0;
        std::size_t c = 0;
        for (; c + 2 * w <= n; c += 2 * w) {
            keep_larger(W::magnitude(W::loadu(x + c)), at0, best0, first0);
            keep_larger(W::magnitude(W::loadu(x + c + w)), at1, best1, first1);
            at0 += step, at1 += step;
        }
        if (c + w <= n) {
            keep_larger(W::magnitude(W::loadu(x + c)), at0, best0, first0);
            c += w, at0 += splat_position(w);
        }
        // The tail after the lanes: masked into the lanes (zeros past the
        // end are never larger), or element by element, where a strictly
        // larger one is also first.
        std::size_t tail = n;
        double value;
        if constexpr (W::partial) {
            if (c < n) keep_larger(W::magnitude(W::load_part(x + c, n - c)), at0, best1, first1);
            value = W::largest_lane(W::larger(best0, best1));
        } else {
            value = W::largest_lane(W::larger(best0, best1));
            for (; c < n; ++c)
                if (__builtin_fabs(x[c]) > value) value = __builtin_fabs(x[c]), tail = c;
        }
        if (!(value > 0.0)) return {value, n};
        if (tail < n) return {value, tail};
        const long none = static_cast<long>(n);
        const P a = holders(best0, first0, value, none), b = holders(best1, first1, value, none);
        return {value, static_cast<std::size_t>(smallest_position(a < b ? a : b))};
    }

    /// rotate() of x and y in place, then the searches of both new rows: in
    /// one pass where the unit asks for it (W::fused_search), otherwise one
    /// after the other.
    static RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                            std::size_t from_x, std::size_t from_y) noexcept {
        if constexpr (W::fused_search) return rotate_and_search_fused(x, y, c, s, n, zero, from_x, from_y);
        else return rotate_then_search(x, y, c, s, n, zero, from_x, from_y);
    }

    static RotatedLargest rotate_then_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                             std::size_t from_x, std::size_t from_y) noexcept {
        rotate(x, y, x, y, c, s, n);
        x[zero] = 0.0;
        return {largest_magnitude(x + from_x, n - from_x), largest_magnitude(y + from_y, n - from_y)};
    }

    /// The same in one pass: each lane keeps, for each row, its largest
    /// magnitude and where it first saw it, among the entries from the row's
    /// start on (and, in x, other than x[zero]).
    static RotatedLargest rotate_and_search_fused(double *x, double *y, double c, double s, std::size_t n,
                                                  std::size_t zero, std::size_t from_x, std::size_t from_y) noexcept {
        constexpr std::size_t w = W::count;
        const auto vc = W::splat(c), vs = W::splat(s);
        // The pair at zero rotates to exact zeros, which are never larger
        // than anything kept, so no lane needs to leave x[zero] out; y[zero]
        // gets its value afterwards.
        const double x_zero = x[zero], y_zero = y[zero];
        x[zero] = 0.0, y[zero] = 0.0;
        // Lanes below from (at > from - 1) count as 0, never larger; only the
        // first register of a row's part holds such lanes.
        const P below_x = splat_position(from_x) - 1, below_y = splat_position(from_y) - 1;
        const P step = splat_position(w);
        const auto zeros = W::splat(0.0);
        P at = lane_positions(0);
        P first_x = splat_position(n), first_y = first_x;
        auto best_x = zeros, best_y = zeros;
        // Registers wholly before a row's part need no search: the rotation
        // alone runs there, then one row is searched, then both.
        const auto step_rows = [&](std::size_t j, bool search_x, bool search_y, bool start_x, bool start_y) {
            const auto a = W::loadu(x + j), b = W::loadu(y + j);
            const auto nx = W::sub(W::mul(vc, a), W::mul(vs, b)), ny = W::add(W::mul(vs, a), W::mul(vc, b));
            W::storeu(x + j, nx);
            W::storeu(y + j, ny);
            if (search_x) {
                auto mx = W::magnitude(nx);
                if (start_x) mx = at > below_x ? mx : zeros;
                keep_larger(mx, at, best_x, first_x);
            }
            if (search_y) {
                auto my = W::magnitude(ny);
                if (start_y) my = at > below_y ? my : zeros;
                keep_larger(my, at, best_y, first_y);
            }
            at += step;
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
            // The lanes searched y[zero] as a zero, which never counts; its
            // own value joins its lane now, as the lane would have taken it.
            const double v = __builtin_fabs(y[zero]);
            const std::size_t lane = zero % w;
            const long at_zero = static_cast<long>(zero);
            if (v > best_y[lane] || (v == best_y[lane] && v > 0.0 && at_zero < first_y[lane]))
                best_y[lane] = v, first_y[lane] = at_zero;
        }
        // The entries past the lanes, searched once the lanes' largest is
        // known: a strictly larger one is also first.
        double value_x = W::largest_lane(best_x), value_y = W::largest_lane(best_y);
        std::size_t at_x = n, at_y = n;
        for (j = whole; j < n; ++j) {
            if (j >= from_x && __builtin_fabs(x[j]) > value_x) value_x = __builtin_fabs(x[j]), at_x = j;
            if (j >= from_y && __builtin_fabs(y[j]) > value_y) value_y = __builtin_fabs(y[j]), at_y = j;
        }
        return {combine(best_x, first_x, value_x, at_x, from_x, n), combine(best_y, first_y, value_y, at_y, from_y, n)};
    }

    /// The largest magnitude and its first position from lanes that kept
    /// theirs (best, first) and the search of the entries past them, which
    /// started from the lanes' largest and ended with `value`, found at `at`
    /// (n where none was larger). Positions are absolute, the result's
    /// counted from `from`.
    static Largest combine(typename W::V best, P first, double value, std::size_t at, std::size_t from,
                           std::size_t n) noexcept {
        if (at < n) return {value, at - from};
        if (!(value > 0.0)) return {value, n - from};
        // A strictly larger one past the lanes would have replaced the value,
        // so the first of the lanes' holders is first.
        return {value, static_cast<std::size_t>(first_holder(best, first, value, static_cast<long>(n))) - from};
    }

    static std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                                        std::size_t ca, std::size_t cb, std::size_t n) noexcept {
        constexpr std::size_t w = W::count;
        std::size_t r = 0;
        for (; r + w <= n; r += w) {
            const auto l = W::loadu(least + r);
            const unsigned hit = W::at_least(W::magnitude(W::loadu(a + r)), l) |
                                 W::at_least(W::magnitude(W::loadu(b + r)), l) | W::equal_index(at + r, ca) |
                                 W::equal_index(at + r, cb);
            if (hit) return r + __builtin_ctz(hit);
        }
        if constexpr (W::partial) {
            if (r < n) {
                const std::size_t k = n - r;
                const auto l = W::load_part(least + r, k);
                const unsigned hit = (W::at_least(W::magnitude(W::load_part(a + r, k)), l) |
                                      W::at_least(W::magnitude(W::load_part(b + r, k)), l) |
                                      W::equal_index_part(at + r, ca, k) | W::equal_index_part(at + r, cb, k)) &
                                     lanes_below(k);
                if (hit) return r + __builtin_ctz(hit);
            }
            return n;
        }
        for (; r < n; ++r)
            if (at[r] == ca || at[r] == cb || __builtin_fabs(a[r]) >= least[r] || __builtin_fabs(b[r]) >= least[r])
                return r;
        return n;
    }
};

}  // namespace
}  // namespace morvane::kernels

/// The entry points of a unit (rotation_units.h) from its RotationSteps, in
/// the namespace where it stands.
#define MORVANE_ROTATION_UNIT_DEFINITIONS(Steps)                                                                      \
    void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept { \
        Steps::rotate(a, b, x, y, c, s, n);                                                                           \
    }                                                                                                                 \
    RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,       \
                                     std::size_t from_x, std::size_t from_y) noexcept {                               \
        return Steps::rotate_and_search(x, y, c, s, n, zero, from_x, from_y);                                         \
    }                                                                                                                 \
    void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,                      \
                         std::size_t count) noexcept {                                                                \
        Steps::apply_rotations(R, ld, width, rot, count);                                                             \
    }                                                                                                                 \
    Largest largest_magnitude(const double *x, std::size_t n) noexcept { return Steps::largest_magnitude(x, n); }     \
    std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,        \
                                 std::size_t ca, std::size_t cb, std::size_t n) noexcept {                            \
        return Steps::first_to_revisit(a, b, least, at, ca, cb, n);                                                   \
    }
