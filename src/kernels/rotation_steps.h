#pragma once
// The rotation kernels on one vector width, for the unit that includes this
// header. That unit describes its registers in a struct W (in its unnamed
// namespace): its Lanes of doubles (lanes.h: the register type `V`, `count`
// lanes, loadu, storeu, splat, mul, add, sub) with magnitude (the sign
// cleared), larger (the second operand when either is NaN, as maxpd does),
// largest_lane, and bit masks of the lanes where a == b, a >= b (ordered, so
// false with NaN) and where 64-bit integers equal a value. Where W::partial
// is true, W also loads and stores the first `count` lanes alone (load_part
// reads zeros into the others) and the tails run in one masked step;
// elsewhere they run the scalar expressions. W::column_registers is how many
// registers of columns apply_rotations carries through each rotation.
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

    static Largest largest_magnitude(const double *x, std::size_t n) noexcept {
        const double best = max_magnitude(x, n);
        return {best, best > 0.0 ? first_of_magnitude(x, n, best) : n};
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
