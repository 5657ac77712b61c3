#pragma once
// The pivot search of the classical Jacobi iteration: per-row maxima of the
// strict upper triangle, kept current across rotations.

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "morvane/kernels/rotations.h"

namespace morvane::detail {

/// For each row r of the n×n matrix M (rows ld apart), the largest |M[r][c]|
/// over c > r and its first column,
/// kept up to date across rotations so that finding the pivot costs O(n)
/// instead of a scan of the whole triangle. The record is always exactly
/// what a scan of the row would give, so the pivot is the one a row-major
/// scan of the triangle finds.
class RowMaxima {
public:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    RowMaxima(const double *m, std::size_t n, std::size_t ld)
        : m_(m), n_(n), ld_(ld), value_(n, 0.0), column_(n, none) {
        for (std::size_t r = 0; r < n; ++r) rescan(r);
    }

    /// The pivot the full row-major scan would find: strictly larger values
    /// replace the best, starting from zero, so NaN is never chosen.
    double pivot(std::size_t &p, std::size_t &q) const {
        // The row maxima hold no NaN: the first row holding the largest one
        // is the row a strict comparison from zero settles on.
        const kernels::Largest best = kernels::largest_magnitude(value_.data(), n_);
        p = 0, q = 1;
        if (best.value > 0.0) p = best.first, q = column_[p];
        return best.value;
    }

    /// A rotation in the plane (p, q), p < q, has rewritten rows p and q
    /// and, in every other row j, the entries in columns p and q, whose new
    /// values row p and row q hold in column j.
    void rotated(std::size_t p, std::size_t q) {
        rescan(p);
        rescan(q);
        others_rotated(p, q);
    }

    /// As rotated(p, q), with rows p and q searched already: upper_p is
    /// largest_magnitude() of row p's entries right of the diagonal, upper_q
    /// of row q's.
    void rotated(std::size_t p, std::size_t q, const kernels::Largest &upper_p, const kernels::Largest &upper_q) {
        record(p, upper_p);
        record(q, upper_q);
        others_rotated(p, q);
    }

private:
    /// Rows other than p and q after a rotation in the plane (p, q).
    void others_rotated(std::size_t p, std::size_t q) {
        const double *rowp = m_ + p * ld_, *rowq = m_ + q * ld_;
        // Most rows keep their maximum: a vector search skips to those that
        // may not. Rows above p have entries in both columns, rows between p
        // and q in column q only.
        for (std::size_t j = next(rowp, rowq, p, q, 0, p); j < p; j = next(rowp, rowq, p, q, j + 1, p)) {
            changed(j, p, rowp[j]);
            changed(j, q, rowq[j]);
        }
        for (std::size_t j = next(rowq, rowq, q, q, p + 1, q); j < q; j = next(rowq, rowq, q, q, j + 1, q))
            changed(j, q, rowq[j]);
    }

    void rescan(std::size_t r) { record(r, kernels::largest_magnitude(m_ + r * ld_ + r + 1, n_ - r - 1)); }

    void record(std::size_t r, const kernels::Largest &best) {
        value_[r] = best.value;
        column_[r] = best.value > 0.0 ? r + 1 + best.first : none;
    }

    /// The first row in [from, to) whose maximum may have changed with its
    /// entries a[row] in column ca and b[row] in column cb; `to` if none.
    std::size_t next(const double *a, const double *b, std::size_t ca, std::size_t cb, std::size_t from,
                     std::size_t to) const {
        if (from >= to) return to;
        return from + kernels::first_to_revisit(a + from, b + from, value_.data() + from, column_.data() + from, ca, cb,
                                                to - from);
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

    const double *m_;
    std::size_t n_, ld_;
    std::vector<double> value_;
    std::vector<std::size_t> column_;
};

}  // namespace morvane::detail
