// The dispatching entries of the rotation kernels: the unit of active_isa().

#include "morvane/kernels/rotations.h"

#include "morvane/kernels/isa.h"
#include "rotation_units.h"

namespace morvane::kernels {

// Off x86-64 the portable unit is the only one.
#if defined(__x86_64__)
namespace {
// The Jacobi iteration calls these several times per rotation, so the choice
// is read from a constant rather than asked for every time. Should a call
// come before the library's initialisation has set it, it reads Portable and
// runs the portable unit, whose results are the same.
const Isa isa = active_isa();
}  // namespace

#define MORVANE_DISPATCH(call)                   \
    if (isa >= Isa::Avx512) return avx512::call; \
    if (isa >= Isa::Avx2) return avx2::call;
#else
#define MORVANE_DISPATCH(call)
#endif

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    MORVANE_DISPATCH(rotate(a, b, x, y, c, s, n))
    portable::rotate(a, b, x, y, c, s, n);
}

RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept {
    MORVANE_DISPATCH(rotate_and_search(x, y, c, s, n, zero, from_x, from_y))
    return portable::rotate_and_search(x, y, c, s, n, zero, from_x, from_y);
}

void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept {
    MORVANE_DISPATCH(apply_rotations(R, ld, width, rot, count))
    portable::apply_rotations(R, ld, width, rot, count);
}

Largest largest_magnitude(const double *x, std::size_t n) noexcept {
    MORVANE_DISPATCH(largest_magnitude(x, n))
    return portable::largest_magnitude(x, n);
}

std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    MORVANE_DISPATCH(first_to_revisit(a, b, least, at, ca, cb, n))
    return portable::first_to_revisit(a, b, least, at, ca, cb, n);
}

#undef MORVANE_DISPATCH

}  // namespace morvane::kernels
