#pragma once
// Classical Jacobi eigenvalue iteration for a symmetric matrix: one rotation
// at a time, always annihilating the largest off-diagonal entry of the upper
// triangle (the first one in row-major order among equals).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "morvane/array.h"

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
        double best = 0.0;
        p = 0, q = 1;
        for (std::size_t r = 0; r < n_; ++r)
            if (value_[r] > best) best = value_[r], p = r, q = column_[r];
        return best;
    }

    void rescan(std::size_t r) {
        const double *row = m_ + r * n_;
        double best = 0.0;
        std::size_t col = none;
        for (std::size_t c = r + 1; c < n_; ++c) {
            const double a = std::fabs(row[c]);
            if (a > best) best = a, col = c;
        }
        value_[r] = best;
        column_[r] = col;
    }

    /// M[r][c] (c > r) has changed.
    void changed(std::size_t r, std::size_t c) {
        const double a = std::fabs(m_[r * n_ + c]);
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

/// A rotation budget that a finite symmetric matrix never exhausts before the
/// largest off-diagonal magnitude falls below tol. Each rotation removes at
/// least 1/N of the off-diagonal sum of squares S (N = n(n−1)/2), so after
/// N·ln(S/tol²) rotations S < tol², which bounds every entry by tol; the
/// bound is doubled for rounding. Non-finite entries are left out of S (they
/// are never chosen as pivots, or are consumed by one rotation each), with a
/// further allowance of 4n² rotations.
inline std::size_t jacobi_rotation_cap(const Array<double> &A, double tol) {
    const std::size_t n = A.shape()[0];
    const double *a = A.data();
    double scale = 0.0;
    for (std::size_t i = 0; i < n * n; ++i)
        if (i / n != i % n && std::isfinite(a[i])) scale = std::max(scale, std::fabs(a[i]));
    const double n2 = static_cast<double>(n) * static_cast<double>(n);
    double rotations = 100.0 + 4.0 * n2;
    if (scale > 0.0) {
        double sum = 0.0;  // Σ (a/scale)², which cannot overflow
        for (std::size_t i = 0; i < n * n; ++i)
            if (i / n != i % n && std::isfinite(a[i])) sum += (a[i] / scale) * (a[i] / scale);
        const double floor_tol = std::max(tol, std::numeric_limits<double>::denorm_min());
        const double log_ratio = std::log(sum) + 2.0 * std::log(scale) - 2.0 * std::log(floor_tol);
        const double pairs = (n2 - static_cast<double>(n)) / 2.0;
        if (log_ratio > 0.0) rotations += std::ceil(2.0 * pairs * log_ratio);
    }
    constexpr double most = static_cast<double>(std::numeric_limits<std::size_t>::max() / 2);
    return static_cast<std::size_t>(std::min(rotations, most));
}

/// Diagonalises the n×n matrix M (row-major, both triangles) in place by at
/// most `budget` rotations, stopping once the largest off-diagonal magnitude is
/// below tol; the rotations accumulate into Vt, which holds Vᵀ (row k of Vt is
/// column k of V). Nothing here assumes symmetry: rotations read the columns
/// and write rows and columns alike.
inline void jacobi_rotate(double *M, double *Vt, std::size_t n, std::size_t budget, double tol) {
    if (n < 2) return;
    detail::RowMaxima maxima(M, n);
    std::vector<double> colp(n), colq(n), newp(n), newq(n);
    for (std::size_t rotation = 0; rotation < budget; ++rotation) {
        std::size_t p, q;
        const double best = maxima.pivot(p, q);
        // A zero pivot is annihilated already (it only arises with tol <= 0).
        if (best < tol || best == 0.0) break;

        const double app = M[p * n + p], aqq = M[q * n + q], apq = M[p * n + q];
        const double theta = (aqq - app) / (2 * apq);
        const double t = theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1))
                                    : -1 / (std::sqrt(theta * theta + 1) - theta);
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;

        for (std::size_t j = 0; j < n; ++j) colp[j] = M[j * n + p], colq[j] = M[j * n + q];
        for (std::size_t j = 0; j < n; ++j) {
            newp[j] = c * colp[j] - s * colq[j];
            newq[j] = s * colp[j] + c * colq[j];
        }
        double *rowp = M + p * n, *rowq = M + q * n;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == p || j == q) continue;
            rowp[j] = M[j * n + p] = newp[j];
            rowq[j] = M[j * n + q] = newq[j];
        }
        rowp[p] = c * c * app - 2 * c * s * apq + s * s * aqq;
        rowq[q] = s * s * app + 2 * c * s * apq + c * c * aqq;
        rowp[q] = rowq[p] = 0;

        double *vp = Vt + p * n, *vq = Vt + q * n;
        for (std::size_t j = 0; j < n; ++j) {
            const double vjp = vp[j], vjq = vq[j];
            vp[j] = c * vjp - s * vjq;
            vq[j] = s * vjp + c * vjq;
        }

        // Rows p and q changed throughout; any other row only in columns p and q.
        maxima.rescan(p);
        maxima.rescan(q);
        for (std::size_t j = 0; j < q; ++j) {
            if (j == p) continue;
            if (j < p) maxima.changed(j, p);
            maxima.changed(j, q);
        }
    }
}

}  // namespace morvane
