#pragma once
// Classical Jacobi eigenvalue iteration for a symmetric matrix: one rotation
// at a time, always annihilating the largest off-diagonal entry of the upper
// triangle (the first one in row-major order among equals).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "morvane/array.h"
#include "morvane/kernels/rows.h"

namespace morvane {

namespace detail {

/// For each row r, the largest |M[r][c]| over c > r and its first column,
/// kept up to date across rotations so that finding the pivot costs O(n)
/// instead of a scan of the whole triangle.
class RowMaxima {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    RowMaxima(const double *m, std::size_t n) : m_(m), n_(n), value_(n, 0.0), column_(n, none) {
        for (std::size_t r = 0; r < n; ++r) rescan(r);
    }

    /// The pivot the full row-major scan would find: strictly larger values
    /// replace the best, starting from zero, so NaN is never chosen.
    double pivot(std::size_t &p, std::size_t &q) const {
        // The row maxima hold no NaN: the first row holding the largest one
        // is the row a strict comparison from zero settles on.
        const double best = kernels::max_magnitude(value_.data(), n_);
        p = 0, q = 1;
        if (best > 0.0) p = kernels::first_of_magnitude(value_.data(), n_, best), q = column_[p];
        return best;
    }

    void rescan(std::size_t r) {
        const double *row = m_ + r * n_ + r + 1;
        const std::size_t count = n_ - r - 1;
        const double best = kernels::max_magnitude(row, count);
        value_[r] = best;
        column_[r] = best > 0.0 ? r + 1 + kernels::first_of_magnitude(row, count, best) : none;
    }

    /// M[r][c] (c > r) has changed to v.
    void changed(std::size_t r, std::size_t c, double v) {
        const double a = std::fabs(v);
        if (column_[r] == c) {
            if (a >= value_[r]) value_[r] = a;
            else rescan(r);  // the maximum may have moved elsewhere
        } else if (a > value_[r] || (a == value_[r] && a > 0.0 && c < column_[r])) {
            value_[r] = a;
            column_[r] = c;
        }
    }

private:
    const double *m_;
    std::size_t n_;
    std::vector<double> value_;
    std::vector<std::size_t> column_;
};

}  // namespace detail

/// A rotation budget that no finite symmetric n×n matrix exhausts before its
/// largest off-diagonal magnitude falls to tol·F, F the matrix's Frobenius
/// norm. Each rotation removes at least 1/N of the off-diagonal sum of squares
/// S (N = n(n−1)/2), and S ≤ F² at the start, so after N·ln(1/tol²) rotations
/// S ≤ (tol·F)², which bounds every entry by tol·F; the bound is doubled for
/// rounding, and 100 + 4n² rotations are added. It depends on n and tol alone,
/// so scaling the matrix leaves it unchanged. A matrix holding non-finite
/// entries has no such bound and may stop at the cap.
inline std::size_t jacobi_rotation_cap(std::size_t n, double tol) {
    const double n2 = static_cast<double>(n) * static_cast<double>(n);
    const double pairs = (n2 - static_cast<double>(n)) / 2.0;
    const double floor_tol =
        tol > std::numeric_limits<double>::denorm_min() ? tol : std::numeric_limits<double>::denorm_min();
    double rotations = 100.0 + 4.0 * n2;
    if (floor_tol < 1.0) rotations += std::ceil(2.0 * pairs * -2.0 * std::log(floor_tol));
    constexpr double most = static_cast<double>(std::numeric_limits<std::size_t>::max() / 2);
    return static_cast<std::size_t>(std::min(rotations, most));
}

namespace detail {

/// Whether M equals its transpose bit for bit (zeros of opposite sign differ).
inline bool bitwise_symmetric(const double *M, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (std::memcmp(M + i * n + j, M + j * n + i, sizeof(double)) != 0) return false;
    return true;
}

}  // namespace detail

/// Diagonalises the n×n matrix M (row-major, both triangles) in place by at
/// most `budget` rotations, stopping once the largest off-diagonal magnitude is
/// at most `threshold` (or zero); the rotations accumulate into Vt, which holds Vᵀ (row k of Vt is
/// column k of V). Rotations read columns p and q and write rows and columns
/// alike, so a non-symmetric M gets exactly those steps too. A symmetric M
/// stays symmetric bit for bit, so for it only the upper triangle is kept up
/// to date (the lower one goes stale).
inline void jacobi_rotate(double *M, double *Vt, std::size_t n, std::size_t budget, double threshold) {
    if (n < 2) return;
    const bool symmetric = detail::bitwise_symmetric(M, n);
    detail::RowMaxima maxima(M, n);
    std::vector<double> colp(n), colq(n), newp(n), newq(n);
    for (std::size_t rotation = 0; rotation < budget; ++rotation) {
        std::size_t p, q;
        const double best = maxima.pivot(p, q);
        // A zero pivot is annihilated already (it only matters for a threshold below 0).
        if (best <= threshold || best == 0.0) break;

        const double app = M[p * n + p], aqq = M[q * n + q], apq = M[p * n + q];
        const double theta = (aqq - app) / (2 * apq);
        const double t =
            theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1)) : -1 / (std::sqrt(theta * theta + 1) - theta);
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;

        double *rowp = M + p * n, *rowq = M + q * n;
        if (symmetric) {
            // Only the upper triangle is kept: entry (j, p) sits in column p
            // above the diagonal and in row p right of it.
            for (std::size_t j = 0; j < p; ++j) colp[j] = M[j * n + p], colq[j] = M[j * n + q];
            for (std::size_t j = p + 1; j < q; ++j) colp[j] = rowp[j], colq[j] = M[j * n + q];
            kernels::rotate(colp.data(), colq.data(), newp.data(), newq.data(), c, s, q);
            kernels::rotate(rowp + q + 1, rowq + q + 1, rowp + q + 1, rowq + q + 1, c, s, n - q - 1);
            for (std::size_t j = 0; j < p; ++j) M[j * n + p] = newp[j], M[j * n + q] = newq[j];
            for (std::size_t j = p + 1; j < q; ++j) rowp[j] = newp[j], M[j * n + q] = newq[j];
        } else {
            for (std::size_t j = 0; j < n; ++j) colp[j] = M[j * n + p], colq[j] = M[j * n + q];
            kernels::rotate(colp.data(), colq.data(), newp.data(), newq.data(), c, s, n);
            for (std::size_t j = 0; j < n; ++j) {
                if (j == p || j == q) continue;
                rowp[j] = M[j * n + p] = newp[j];
                rowq[j] = M[j * n + q] = newq[j];
            }
        }
        rowp[p] = c * c * app - 2 * c * s * apq + s * s * aqq;
        rowq[q] = s * s * app + 2 * c * s * apq + c * c * aqq;
        rowp[q] = rowq[p] = 0;

        kernels::rotate(Vt + p * n, Vt + q * n, Vt + p * n, Vt + q * n, c, s, n);

        // Rows p and q changed throughout; any other row only in columns p and q.
        maxima.rescan(p);
        maxima.rescan(q);
        for (std::size_t j = 0; j < q; ++j) {
            if (j == p) continue;
            if (j < p) maxima.changed(j, p, newp[j]);
            maxima.changed(j, q, newq[j]);
        }
    }
}

}  // namespace morvane
