#pragma once
// Kernels of the Jacobi iteration: plane rotations of row pairs and the
// magnitude searches that keep its pivot choice cheap. Every lane computes
// exactly the scalar expression, multiplies and additions separate, and a
// largest magnitude is one value whichever order finds it, so each
// instruction set gives the same bits; only the speed differs. Each entry
// runs the kernel of the active kernel table (table.h).

#include <cstddef>

namespace morvane::kernels {

/// x[j] <- c*a[j] - s*b[j] and y[j] <- s*a[j] + c*b[j], both from the old a[j]
/// and b[j] (x and y may be a and b themselves).
void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept;

/// The largest magnitude among x[0 .. n-1] and where it first occurs.
struct Largest {
    double value;       ///< the largest |x[c]|, NaN left out; 0 when there is none
    std::size_t first;  ///< the first c with |x[c]| == value; n when value is 0
};

/// The largest magnitudes of two rows just rotated: what largest_magnitude()
/// gives on each one's part.
struct RotatedLargest {
    Largest x, y;
};

/// rotate(x, y, x, y, c, s, n), then x[zero] = 0, returning
/// largest_magnitude(x + from_x, n - from_x) and
/// largest_magnitude(y + from_y, n - from_y) of the new rows (from_x, from_y
/// <= n): the rotation of a pivot's row pair and the rescan of their
/// maxima, in one pass where the unit has one.
RotatedLargest rotate_and_search(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                 std::size_t from_x, std::size_t from_y) noexcept;

/// A plane rotation of rows p and q by the cosine c and sine s, as rotate()
/// applies it.
struct PlaneRotation {
    std::size_t p, q;
    double c, s;
};

/// Applies count rotations in order to columns [0, width) of the rows of R
/// (row r starts at R + r*ld): rotation k replaces rows rot[k].p and rot[k].q
/// as rotate() does. Each column sees exactly the operations of the
/// rotations one by one, so the result is theirs bit for bit; the columns go
/// in blocks that stay in the first-level cache through the whole sequence.
void apply_rotations(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                     std::size_t count) noexcept;

/// The largest |x[c]| for c < n and its first position.
Largest largest_magnitude(const double *x, std::size_t n) noexcept;

/// The first r < n with at[r] == ca, at[r] == cb, |a[r]| >= least[r] or
/// |b[r]| >= least[r] (n when there is none): the first row whose recorded
/// maximum, least[r] found at column at[r], may have changed when that row's
/// entries in columns ca and cb became a[r] and b[r]. A NaN entry is never
/// at least anything.
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) noexcept;

}  // namespace morvane::kernels
