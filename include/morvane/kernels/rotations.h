#pragma once
// Kernels of the Jacobi iteration: plane rotations of row pairs and the
// magnitude searches that keep its pivot choice cheap. Every lane computes
// exactly the scalar expression, multiplies and additions separate, and a
// largest magnitude is one value whichever order finds it, so each
// instruction set gives the same bits; only the speed differs. Each entry
// runs the kernel of active_isa().

#include <cstddef>

namespace morvane::kernels {

/// x[j] <- c*a[j] - s*b[j] and y[j] <- s*a[j] + c*b[j], both from the old a[j]
/// and b[j] (x and y may be a and b themselves).
void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept;

/// The largest |x[c]|, NaN left out; 0 when there is none.
double max_magnitude(const double *x, std::size_t n) noexcept;

/// The first c with |x[c]| == value (n when there is none).
std::size_t first_of_magnitude(const double *x, std::size_t n, double value) noexcept;

/// The first r < n with at[r] == ca, at[r] == cb, |a[r]| >= least[r] or
/// |b[r]| >= least[r] (n when there is none): the first row whose recorded
/// maximum, least[r] found at column at[r], may have changed when that row's
/// entries in columns ca and cb became a[r] and b[r]. A NaN entry is never
/// at least anything.
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept;

}  // namespace morvane::kernels
