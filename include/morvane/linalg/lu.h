#pragma once
// LU factorisation with partial pivoting: right-looking, by wide panels with a
// look-ahead. Integer matrices keep the element-type procedure (truncating
// multipliers, wrapping updates); what is built on the factors (solve.h,
// inverse.h, determinant.h) treats them exactly.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/detail/block_update.h"
#include "morvane/linalg/detail/look_ahead.h"
#include "morvane/linalg/detail/row_ops.h"
#include "morvane/parallel.h"
#include "morvane/rounding.h"

namespace morvane {

/// Row i of L·U is row perm[i] of A (up to rounding for floating types).
template <class T>
struct LuFactors {
    Array<T> L;
    Array<T> U;
    std::vector<std::size_t> perm;
    int swaps = 0;

    /// x with A·x = b; b is 1-D of length n or 2-D with n rows.
    Array<T> solve(const Array<T> &b) const;
};

/// Extent of a square 2-D array, or the given complaints.
template <class T>
inline std::size_t square_extent(const Array<T> &a, const char *not_2d, const char *not_square) {
    if (a.ndim() != 2) throw std::invalid_argument(not_2d);
    if (a.shape()[0] != a.shape()[1]) throw std::invalid_argument(not_square);
    return a.shape()[0];
}

/// L and U of a square matrix in one array F (row stride n): U on and above
/// the diagonal; below it, in the column of a pivot that eliminated (active),
/// L's multipliers, and in any other column what elimination left of U there
/// (L's column is then the identity's).
template <class T>
struct CompactLu {
    Array<T> F;
    std::vector<std::size_t> perm;
    std::vector<char> active;
    int swaps = 0;
};

namespace detail {

/// Applies the eliminations of pivots [k0, k1) that took place (active[k]) to
/// rows [r0, r1), columns [c0, c1) of the factors F held in one array (row
/// stride n), in ascending pivot order: each element loses F[row][k]·F[k][col]
/// (multiplier times pivot row) for one pivot after another, as the unblocked
/// elimination does. With `on_caller`, on the calling thread only.
template <class T>
void apply_pivots(T *F, std::size_t n, const std::vector<char> &active, std::size_t k0, std::size_t k1, std::size_t r0,
                  std::size_t r1, std::size_t c0, std::size_t c1, bool on_caller = false) {
    for (std::size_t a = k0; a < k1;) {
        if (!active[a]) {
            ++a;
            continue;
        }
        std::size_t b = a;
        while (b < k1 && active[b]) ++b;
        subtract_products(F + r0 * n + c0, n, F + r0 * n + a, n, F + a * n + c0, n, r1 - r0, c1 - c0, b - a, on_caller);
        a = b;
    }
}

/// Pivot rows [r0, r1), columns [c0, c1): each row i loses the pivots [r0, i)
/// in ascending order (those before r0 it has already). The second half of a
/// block first takes the pivots of the first half in bulk, once those rows are
/// final, then its own. With `on_caller`, on the calling thread only.
template <class T>
void substitute_pivot_rows(T *F, std::size_t n, const std::vector<char> &active, std::size_t r0, std::size_t r1,
                           std::size_t c0, std::size_t c1, bool on_caller = false) {
    constexpr std::size_t kRowByRow = 16;
    if (r1 - r0 <= kRowByRow) {
        for (std::size_t i = r0 + 1; i < r1; ++i) apply_pivots(F, n, active, r0, i, i, i + 1, c0, c1, on_caller);
        return;
    }
    const std::size_t mid = r0 + (r1 - r0) / 2;
    substitute_pivot_rows(F, n, active, r0, mid, c0, c1, on_caller);
    apply_pivots(F, n, active, r0, mid, mid, r1, c0, c1, on_caller);
    substitute_pivot_rows(F, n, active, mid, r1, c0, c1, on_caller);
}

/// What the eliminations of one wide panel reach: their row exchanges move
/// columns [c0, c1) only, and are noted in `exchanged` (the row exchanged
/// with row k at pivot k; k itself for none) for the other columns to follow
/// later; with `on_caller`, the updates stay on the calling thread.
struct PanelScope {
    std::size_t c0, c1;
    std::vector<std::size_t> &exchanged;
    bool on_caller;
};

/// The row exchanges of pivots [k0, k1), in ascending order, on columns
/// [c0, c1).
template <class T>
void exchange_rows(T *F, std::size_t n, const std::vector<std::size_t> &exchanged, std::size_t k0, std::size_t k1,
                   std::size_t c0, std::size_t c1) {
    if (c0 == c1) return;
    for (std::size_t k = k0; k < k1; ++k)
        if (exchanged[k] != k) std::swap_ranges(F + k * n + c0, F + k * n + c1, F + exchanged[k] * n + c0);
}

/// Eliminates the pivots of columns [k0, k1) one at a time, on those columns
/// only: pivot search, row exchange (on the scope's columns), multipliers
/// stored below the pivot (where the column's entries become U's zeros).
template <class T>
void eliminate_columns(T *F, std::size_t n, std::size_t k0, std::size_t k1, CompactLu<T> &f, const PanelScope &scope) {
    for (std::size_t k = k0; k < k1; ++k) {
        // The upper row wins ties, and a NaN never beats the current best.
        double best = magnitude(F[k * n + k]);
        std::size_t p = k;
        for (std::size_t i = k + 1; i < n; ++i) {
            double m = magnitude(F[i * n + k]);
            if (m > best) best = m, p = i;
        }
        if (best == 0.0) continue;  // nothing to eliminate; L keeps the identity column
        f.active[k] = 1;
        if (p != k) {
            std::swap_ranges(F + k * n + scope.c0, F + k * n + scope.c1, F + p * n + scope.c0);
            scope.exchanged[k] = p;
            std::swap(f.perm[k], f.perm[p]);
            ++f.swaps;
        }
        const T pivot = F[k * n + k];
        for (std::size_t j = k + 1; j < n; ++j) F[j * n + k] = quotient(F[j * n + k], pivot);
        // Every row below loses its multiplier times the pivot row, in one
        // call for all of them.
        if (k + 1 < k1)
            subtract_small_products(F + (k + 1) * n + k + 1, n, F + (k + 1) * n + k, n, F + k * n + k + 1, n, n - k - 1,
                                    k1 - k - 1, 1);
    }
}

/// Eliminates the pivots of columns [k0, k1) on those columns only. A wider
/// range is split in two: the left half is eliminated, the right half's
/// columns take its pivots in bulk (the pivot rows first, as between wide
/// panels), then the right half is eliminated. Each element still gets its
/// pivots in ascending order, and the updates run on register tiles instead
/// of one pivot at a time over the whole column.
template <class T>
void eliminate_panel(T *F, std::size_t n, std::size_t k0, std::size_t k1, CompactLu<T> &f, const PanelScope &scope) {
    constexpr std::size_t kColumnByColumn = 8;
    if (k1 - k0 <= kColumnByColumn) return eliminate_columns(F, n, k0, k1, f, scope);
    const std::size_t mid = k0 + (k1 - k0) / 2;
    eliminate_panel(F, n, k0, mid, f, scope);
    substitute_pivot_rows(F, n, f.active, k0, mid, mid, k1, scope.on_caller);
    apply_pivots(F, n, f.active, k0, mid, mid, n, mid, k1, scope.on_caller);
    eliminate_panel(F, n, mid, k1, f, scope);
}

/// Eliminates the pivots of the wide panel [w0, w1) on its columns, by narrow
/// panels: each is eliminated, then the rest of the wide panel takes its
/// pivots in bulk (the pivot rows first).
template <class T>
void eliminate_wide_panel(T *F, std::size_t n, std::size_t w0, std::size_t w1, CompactLu<T> &f,
                          const PanelScope &scope) {
    const std::size_t kPanel = w1 - w0 > 128 ? 64 : 32;
    for (std::size_t k0 = w0; k0 < w1; k0 += kPanel) {
        const std::size_t k1 = std::min(w1, k0 + kPanel);
        eliminate_panel(F, n, k0, k1, f, scope);
        if (k1 == w1) break;
        substitute_pivot_rows(F, n, f.active, k0, k1, k1, w1, scope.on_caller);
        apply_pivots(F, n, f.active, k0, k1, k1, n, k1, w1, scope.on_caller);
    }
}

}  // namespace detail

/// Factorises F in place (a square array the caller owns).
template <class T>
CompactLu<T> factorise_in_place(Array<T> F) {
    const std::size_t n = F.shape()[0];
    CompactLu<T> f{std::move(F), std::vector<std::size_t>(n), std::vector<char>(n, 0), 0};
    std::iota(f.perm.begin(), f.perm.end(), std::size_t(0));
    T *A = f.F.data();

    // Right-looking elimination by wide panels of columns. Once a wide panel
    // is eliminated (detail::eliminate_wide_panel), the columns to its right
    // take its pivots: the pivot rows first, each from the pivot rows above
    // it, then the rows below. Each element gets the pivots in ascending
    // order, as the unblocked elimination gives them.
    //
    // The next wide panel needs only its own columns updated to be
    // eliminated, so one thread does that and eliminates it, while the
    // columns right of it take their update in blocks on the other threads.
    // Its row exchanges meanwhile move only its own columns; the others
    // follow in the next round. Each block of columns takes the row
    // exchanges of the panel before its update, and the columns left of
    // that panel, which no update reads any more, take them on a thread of
    // their own. An exchange is a permutation of rows and every update acts
    // on each row alone, so every element still gets exactly its
    // operations.
    //
    // Large matrices go in wider panels: every panel's update passes over
    // all of the columns to its right, which then no longer fit in the
    // caches, so fewer and deeper updates move less memory.
    const std::size_t wide = n >= 1536 ? 256 : 128;
    std::vector<std::size_t> exchanged(n);
    std::iota(exchanged.begin(), exchanged.end(), std::size_t(0));
    // Nothing overlaps the first panel's elimination, so it is narrower.
    const std::size_t first = std::min(n, std::size_t(64));
    detail::eliminate_wide_panel(A, n, 0, first, f, {0, first, exchanged, false});
    for (std::size_t w0 = 0, w1 = first;;) {
        if (w1 == n) {
            detail::exchange_rows(A, n, exchanged, w0, w1, 0, w0);
            break;
        }
        const std::size_t w2 = std::min(n, w1 + wide);
        const std::size_t helpers = detail::helpers_for(4 * (n - w1) * (n - w1) * (w1 - w0), kParallelProductWork);
        const bool on_caller = helpers > 0;
        // The panel's pivots on columns [c0, c1): its row exchanges, then
        // the pivot rows, then the rows below.
        const auto update = [&](std::size_t c0, std::size_t c1) {
            detail::exchange_rows(A, n, exchanged, w0, w1, c0, c1);
            detail::substitute_pivot_rows(A, n, f.active, w0, w1, c0, c1, on_caller);
            detail::apply_pivots(A, n, f.active, w0, w1, w1, n, c0, c1, on_caller);
        };
        const std::size_t block = detail::look_ahead_block(n - w2, helpers);
        const std::size_t blocks = ceil_div(n - w2, block);
        share_chunks(2 + blocks, helpers, [&](std::size_t chunk, std::size_t) {
            if (chunk == 0) {
                update(w1, w2);
                return detail::eliminate_wide_panel(A, n, w1, w2, f, {w1, w2, exchanged, on_caller});
            }
            if (chunk == 1 + blocks) return detail::exchange_rows(A, n, exchanged, w0, w1, 0, w0);
            const std::size_t c0 = w2 + (chunk - 1) * block;
            update(c0, std::min(n, c0 + block));
        });
        w0 = w1;
        w1 = w2;
    }
    return f;
}

template <class T>
LuFactors<T> Array<T>::lu() const {
    square_extent(*this, "lu requires 2-D", "lu requires square");
    CompactLu<T> c = factorise_in_place(Array<T>(*this));
    const std::size_t n = shape()[0];
    LuFactors<T> f{Array<T>(Shape{n, n}), std::move(c.F), std::move(c.perm), c.swaps};
    T *L = f.L.data();
    T *U = f.U.data();
    for (std::size_t i = 0; i < n; ++i) {
        L[i * n + i] = T(1);
        for (std::size_t k = 0; k < i; ++k)
            if (c.active[k]) L[i * n + k] = U[i * n + k], U[i * n + k] = T(0);
    }
    return f;
}

}  // namespace morvane
