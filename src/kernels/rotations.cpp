// The dispatching entries of the rotation kernels: the units of the active
// kernel table. The Jacobi iteration calls these several times per rotation;
// the table is chosen once, so each call is one indirect call.

#include "morvane/kernels/rotations.h"

#include "morvane/kernels/table.h"

namespace morvane::kernels {

void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept {
    active_kernels().rotations.rotate(a, b, x, y, c, s, n);
}

RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept {
    return active_kernels().rotations.rotate_and_search(x, y, c, s, n, zero, from_x, from_y);
}

void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept {
    active_kernels().rotations.apply_rotations(R, ld, width, rot, count);
}

Largest largest_magnitude(const double *x, std::size_t n) noexcept {
    return active_kernels().rotations.largest_magnitude(x, n);
}

std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept {
    return active_kernels().rotations.first_to_revisit(a, b, least, at, ca, cb, n);
}

}  // namespace morvane::kernels
