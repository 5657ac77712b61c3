#pragma once
// The rotation kernels on one vector width, for the unit that includes this
// header. That unit describes its registers in a struct W (in its unnamed
// namespace): the register type `V` of `lanes` doubles, load, store, splat,
// mul, add, sub, magnitude (the sign cleared), larger (the second operand
// when either is NaN, as maxpd does), largest_lane, and bit masks of the
// lanes where a == b, a >= b (ordered, so false with NaN) and where
// 64-bit integers equal a value. The tails run the scalar expressions.
//
// Everything lives in an unnamed namespace and calls builtins rather than
// library functions, like lanes.h, so that no unit's code can stand in for
// another's at link time.

#include <cstddef>

namespace morvane::kernels {
namespace {

template <class W>
struct RotationSteps {
    static void rotate(const double *a, const double *b, double *x, double *y, double c, double s,
                       std::size_t n) noexcept {
        constexpr std::size_t w = W::lanes;
        const auto vc = W::splat(c), vs = W::splat(s);
        std::size_t j = 0;
        for (; j + 2 * w <= n; j += 2 * w) {
            const auto a0 = W::load(a + j), b0 = W::load(b + j), a1 = W::load(a + j + w), b1 = W::load(b + j + w);
            W::store(x + j, W::sub(W::mul(vc, a0), W::mul(vs, b0)));
            W::store(y + j, W::add(W::mul(vs, a0), W::mul(vc, b0)));
            W::store(x + j + w, W::sub(W::mul(vc, a1), W::mul(vs, b1)));
            W::store(y + j + w, W::add(W::mul(vs, a1), W::mul(vc, b1)));
        }
        for (; j + w <= n; j += w) {
            const auto va = W::load(a + j), vb = W::load(b + j);
            W::store(x + j, W::sub(W::mul(vc, va), W::mul(vs, vb)));
            W::store(y + j, W::add(W::mul(vs, va), W::mul(vc, vb)));
        }
        for (; j < n; ++j) {
            const double aj = a[j], bj = b[j];
            x[j] = c * aj - s * bj;
            y[j] = s * aj + c * bj;
        }
    }

    static double max_magnitude(const double *x, std::size_t n) noexcept {
        constexpr std::size_t w = W::lanes;
        auto m0 = W::splat(0.0), m1 = W::splat(0.0);
        std::size_t c = 0;
        // The accumulator is the second operand, so NaN never enters it.
        for (; c + 2 * w <= n; c += 2 * w) {
            m0 = W::larger(W::magnitude(W::load(x + c)), m0);
            m1 = W::larger(W::magnitude(W::load(x + c + w)), m1);
        }
        if (c + w <= n) m0 = W::larger(W::magnitude(W::load(x + c)), m0), c += w;
        double best = W::largest_lane(W::larger(m0, m1));
        for (; c < n; ++c)
            if (__builtin_fabs(x[c]) > best) best = __builtin_fabs(x[c]);
        return best;
    }

    static std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept {
        constexpr std::size_t w = W::lanes;
        const auto v = W::splat(value);
        std::size_t c = 0;
        for (; c + w <= n; c += w)
            if (const unsigned hit = W::equal(W::magnitude(W::load(x + c)), v)) return c + __builtin_ctz(hit);
        while (c < n && __builtin_fabs(x[c]) != value) ++c;
        return c;
    }

    static std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                                        std::size_t ca, std::size_t cb, std::size_t n) noexcept {
        constexpr std::size_t w = W::lanes;
        std::size_t r = 0;
        for (; r + w <= n; r += w) {
            const auto l = W::load(least + r);
            const unsigned hit = W::at_least(W::magnitude(W::load(a + r)), l) |
                                 W::at_least(W::magnitude(W::load(b + r)), l) | W::equal_index(at + r, ca) |
                                 W::equal_index(at + r, cb);
            if (hit) return r + __builtin_ctz(hit);
        }
        for (; r < n; ++r)
            if (at[r] == ca || at[r] == cb || __builtin_fabs(a[r]) >= least[r] || __builtin_fabs(b[r]) >= least[r]) return r;
        return n;
    }
};

}  // namespace
}  // namespace morvane::kernels
