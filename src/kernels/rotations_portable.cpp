// The rotation kernels for every processor, on 16-byte registers (SSE2 on
// x86-64, NEON on AArch64, pairs of scalars elsewhere). The build never
// contracts a multiply and an add, so every lane computes exactly the scalar
// expression.

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lanes.h"
#include "rotation_steps.h"
#include "rotation_units.h"

namespace morvane::kernels::portable {
namespace {

/// The baseline lanes of doubles, with what the rotation steps need beyond
/// lane-wise arithmetic (see rotation_steps.h): SSE2's maxima and masks on
/// x86-64, the compiler's generic vector operations elsewhere.
struct W : Lanes<BaselineRegisters, double> {
    using V = reg;
    static constexpr std::size_t column_registers = 4;
    static constexpr bool partial = false;
    static constexpr bool fused_search = false;
    static constexpr bool indexed_search = false;
    static V splat(double x) {
        V v;
        for (std::size_t i = 0; i < count; ++i) v[i] = x;
        return v;
    }
    static V magnitude(V a) {
        return reinterpret_cast<V>(reinterpret_cast<positions>(a) & (positions{} + 0x7fffffffffffffffL));
    }
#if defined(__SSE2__)
    static V larger(V a, V b) { return _mm_max_pd(a, b); }
    static unsigned equal(V a, V b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpeq_pd(a, b))); }
    static unsigned at_least(V a, V b) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(a, b))); }
#else
    static V larger(V a, V b) { return a > b ? a : b; }
    static unsigned equal(V a, V b) { return lanes_of(a == b); }
    static unsigned at_least(V a, V b) { return lanes_of(a >= b); }
#endif
    static double largest_lane(V a) {
        double best = a[0];
        for (std::size_t i = 1; i < count; ++i) best = a[i] > best ? a[i] : best;
        return best;
    }
    static unsigned lanes_of(positions hit) {
        unsigned mask = 0;
        for (std::size_t i = 0; i < count; ++i) mask |= hit[i] ? 1u << i : 0u;
        return mask;
    }
    static unsigned equal_index(const std::size_t *p, std::size_t v) {
        positions x;
        __builtin_memcpy(&x, p, sizeof x);
        return lanes_of(x == positions{} + static_cast<long>(v));
    }
};

using Steps = RotationSteps<W>;

}  // namespace

MORVANE_ROTATION_UNIT_DEFINITIONS(Steps)

}  // namespace morvane::kernels::portable
