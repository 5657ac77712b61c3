/*
 * Declares one set of rotation kernels per instruction set, each in its own namespace under the
 * same names and signatures. One macro expanded in each namespace keeps the sets identical. Every
 * expansion also defines rotation_kernels(), which hands its set over as function pointers, and
 * the dispatching entries call through the active table.
 */
#pragma once
// What each instruction-set unit of the rotation kernels provides to the
// kernel tables (table_<isa>.cpp).

#include <cstddef>

#include "morvane/kernels/rotations.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

// The braces fill RotationKernels by position, so their order must follow that struct. Inside a
// unit's namespace &rotate finds the unit's own function, which hides the dispatcher of the same
// name outside.
#define MORVANE_ROTATION_UNIT_ENTRIES                                                                                \
    void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept; \
    RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,      \
                                     std::size_t from_x, std::size_t from_y) noexcept;                               \
    void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,                     \
                         std::size_t count) noexcept;                                                                \
    Largest largest_magnitude(const double *x, std::size_t n) noexcept;                                              \
    std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,       \
                                 std::size_t ca, std::size_t cb, std::size_t n) noexcept;                            \
    inline RotationKernels rotation_kernels() noexcept {                                                             \
        return {&rotate, &rotate_and_search, &apply_rotations, &largest_magnitude, &first_to_revisit};               \
    }

/// Every processor (rotations_portable.cpp).
namespace portable {
MORVANE_ROTATION_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2 (rotations_avx2.cpp).
namespace avx2 {
// Guarded like the unit's source, so other targets never refer to kernels they do not build.
MORVANE_ROTATION_UNIT_ENTRIES
}

/// AVX-512F (rotations_avx512.cpp).
namespace avx512 {
MORVANE_ROTATION_UNIT_ENTRIES
}
#endif

#undef MORVANE_ROTATION_UNIT_ENTRIES

}  // namespace morvane::kernels
