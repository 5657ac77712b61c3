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

#include "morvane/kernels/rotations.h"
#include "morvane/linalg/detail/pending_rotations.h"
#include "morvane/linalg/detail/row_maxima.h"

namespace morvane {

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

/// x[j] = a[j·ld] and y[j] = b[j·ld] for j < k: two columns into rows. Four
/// entries per step, since every load misses a different cache line and the
/// loop's own bookkeeping would otherwise cost as much as the copies.
inline void copy_column_pair(const double *a, const double *b, std::size_t ld, double *x, double *y,
                             std::size_t k) noexcept {
    std::size_t j = 0;
    for (; j + 4 <= k; j += 4, a += 4 * ld, b += 4 * ld) {
        const double a0 = a[0], a1 = a[ld], a2 = a[2 * ld], a3 = a[3 * ld];
        const double b0 = b[0], b1 = b[ld], b2 = b[2 * ld], b3 = b[3 * ld];
        x[j] = a0, x[j + 1] = a1, x[j + 2] = a2, x[j + 3] = a3;
        y[j] = b0, y[j + 1] = b1, y[j + 2] = b2, y[j + 3] = b3;
    }
    for (; j < k; ++j, a += ld, b += ld) x[j] = *a, y[j] = *b;
}

/// x[j] = a[j·ld] for j < k.
inline void copy_column(const double *a, std::size_t ld, double *x, std::size_t k) noexcept {
    std::size_t j = 0;
    for (; j + 4 <= k; j += 4, a += 4 * ld) {
        const double a0 = a[0], a1 = a[ld], a2 = a[2 * ld], a3 = a[3 * ld];
        x[j] = a0, x[j + 1] = a1, x[j + 2] = a2, x[j + 3] = a3;
    }
    for (; j < k; ++j, a += ld) x[j] = *a;
}

/// a[j·ld] = x[j] and b[j·ld] = y[j] for j < k: copy_column_pair undone.
inline void store_column_pair(const double *x, const double *y, std::size_t k, double *a, double *b,
                              std::size_t ld) noexcept {
    std::size_t j = 0;
    for (; j + 4 <= k; j += 4, a += 4 * ld, b += 4 * ld) {
        const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        const double y0 = y[j], y1 = y[j + 1], y2 = y[j + 2], y3 = y[j + 3];
        a[0] = x0, a[ld] = x1, a[2 * ld] = x2, a[3 * ld] = x3;
        b[0] = y0, b[ld] = y1, b[2 * ld] = y2, b[3 * ld] = y3;
    }
    for (; j < k; ++j, a += ld, b += ld) *a = x[j], *b = y[j];
}

/// a[j·ld] = x[j] for j < k.
inline void store_column(const double *x, std::size_t k, double *a, std::size_t ld) noexcept {
    std::size_t j = 0;
    for (; j + 4 <= k; j += 4, a += 4 * ld) {
        const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        a[0] = x0, a[ld] = x1, a[2 * ld] = x2, a[3 * ld] = x3;
    }
    for (; j < k; ++j, a += ld) *a = x[j];
}

/// jacobi_rotate on rows ld doubles apart (M and Vt alike).
inline std::size_t jacobi_rotate_rows(double *M, double *Vt, std::size_t n, std::size_t ld, bool symmetric,
                                      std::size_t budget, double threshold) {
    RowMaxima maxima(M, n, ld);
    PendingRotations vt(Vt, n, ld);
    std::vector<double> colp, colq, newp, newq;
    if (!symmetric) colp.resize(n), colq.resize(n), newp.resize(n), newq.resize(n);
    std::size_t rotation = 0;
    for (; rotation < budget; ++rotation) {
        std::size_t p, q;
        const double best = maxima.pivot(p, q);
        // A zero pivot is annihilated already (it only matters for a threshold below 0).
        if (best <= threshold || best == 0.0) break;

        const double app = M[p * ld + p], aqq = M[q * ld + q], apq = M[p * ld + q];
        const double theta = (aqq - app) / (2 * apq);
        const double t =
            theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1)) : -1 / (std::sqrt(theta * theta + 1) - theta);
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;

        double *rowp = M + p * ld, *rowq = M + q * ld;
        if (symmetric) {
            // Only the upper triangle is kept: entry (j, p) for j < p sits in
            // column p above the diagonal. Those entries of rows p and q are
            // copied into the rows' own lower parts, which serve as scratch,
            // so that the rotation runs along the contiguous rows, and the
            // new ones go back; entries (p, q) and the diagonal are replaced.
            copy_column_pair(M + p, M + q, ld, rowp, rowq, p);
            copy_column(M + p * ld + q, ld, rowq + p, q - p);
            // The new maxima of rows p and q come out of the rotation pass.
            const kernels::RotatedLargest upper = kernels::rotate_and_search(rowp, rowq, c, s, n, q, p + 1, q + 1);
            rowp[p] = c * c * app - 2 * c * s * apq + s * s * aqq;
            rowq[q] = s * s * app + 2 * c * s * apq + c * c * aqq;
            store_column_pair(rowp, rowq, p, M + p, M + q, ld);
            store_column(rowq + p + 1, q - p - 1, M + (p + 1) * ld + q, ld);
            maxima.rotated(p, q, upper.x, upper.y);
        } else {
            for (std::size_t j = 0; j < n; ++j) colp[j] = M[j * ld + p], colq[j] = M[j * ld + q];
            kernels::rotate(colp.data(), colq.data(), newp.data(), newq.data(), c, s, n);
            for (std::size_t j = 0; j < n; ++j) {
                if (j == p || j == q) continue;
                rowp[j] = M[j * ld + p] = newp[j];
                rowq[j] = M[j * ld + q] = newq[j];
            }
            rowp[p] = c * c * app - 2 * c * s * apq + s * s * aqq;
            rowq[q] = s * s * app + 2 * c * s * apq + c * c * aqq;
            rowp[q] = rowq[p] = 0;
            maxima.rotated(p, q);
        }
        vt.add(p, q, c, s);
    }
    return rotation;
}

/// The row stride for the iteration on an n×n matrix. Columns p and q are
/// walked down every rotation; with rows a multiple of 128 bytes apart they
/// would fall into a few cache sets and evict each other, so such rows get
/// an odd number of cache lines between them.
inline std::size_t jacobi_stride(std::size_t n) noexcept { return n % 16 == 0 && n >= 64 ? n + 8 : n; }

}  // namespace detail

/// Diagonalises the n×n matrix M (row-major, both triangles) in place by at
/// most `budget` rotations, stopping once the largest off-diagonal magnitude is
/// at most `threshold` (or zero); the rotations accumulate into Vt, which holds Vᵀ (row k of Vt is
/// column k of V). Rotations read columns p and q and write rows and columns
/// alike, so a non-symmetric M gets exactly those steps too. A symmetric M
/// stays symmetric bit for bit, so for it only the upper triangle is kept up
/// to date (the lower one serves as scratch). Returns the number of rotations
/// made.
inline std::size_t jacobi_rotate(double *M, double *Vt, std::size_t n, std::size_t budget, double threshold) {
    if (n < 2) return 0;
    const bool symmetric = detail::bitwise_symmetric(M, n);
    const std::size_t ld = detail::jacobi_stride(n);
    if (ld == n) return detail::jacobi_rotate_rows(M, Vt, n, n, symmetric, budget, threshold);
    std::vector<double> m(n * ld), vt(n * ld);
    for (std::size_t r = 0; r < n; ++r) {
        std::copy_n(M + r * n, n, m.data() + r * ld);
        std::copy_n(Vt + r * n, n, vt.data() + r * ld);
    }
    const std::size_t rotations = detail::jacobi_rotate_rows(m.data(), vt.data(), n, ld, symmetric, budget, threshold);
    for (std::size_t r = 0; r < n; ++r) {
        std::copy_n(m.data() + r * ld, n, M + r * n);
        std::copy_n(vt.data() + r * ld, n, Vt + r * n);
    }
    return rotations;
}

}  // namespace morvane
