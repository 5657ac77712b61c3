#pragma once
// LU factorisation with partial pivoting, and what is built on it: solve,
// inverse and determinant. Integer matrices are solved, inverted and their
// determinants taken exactly (morvane/linalg/exact.h); their factors keep the
// element-type procedure (truncating multipliers, wrapping updates).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/block_update.h"
#include "morvane/linalg/exact.h"
#include "morvane/linalg/row_ops.h"
#include "morvane/parallel.h"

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

/// b as an n × r block: its right-hand-side count, after the shape checks of solve.
template <class T>
std::size_t rhs_count(const Array<T> &b, std::size_t n) {
    if (b.ndim() == 1) {
        if (b.size() != n) throw std::invalid_argument("solve: b size mismatch");
        return 1;
    }
    if (b.ndim() != 2 || b.shape()[0] != n) throw std::invalid_argument("solve: b shape mismatch");
    return b.shape()[1];
}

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

/// Width of the column blocks that share a look-ahead update of `columns`
/// columns with `helpers` other threads: some four per thread, to share out
/// evenly, but no narrower than 128, since each block packs the multipliers
/// again.
inline std::size_t look_ahead_block(std::size_t columns, std::size_t helpers) {
    const std::size_t per_block = 4 * (helpers + 1) * 16;
    return std::max(std::size_t(128), (columns + per_block - 1) / per_block * 16);
}

/// body(r0, r1) over rows [0, n) in bands of 64, shared with `helpers` pool
/// threads: for the passes over a whole matrix that are no more than copies.
template <class F>
void share_row_bands(std::size_t n, std::size_t helpers, const F &body) {
    constexpr std::size_t kBand = 64;
    share_chunks((n + kBand - 1) / kBand, helpers,
                 [&](std::size_t b, std::size_t) { body(b * kBand, std::min(n, (b + 1) * kBand)); });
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
        const std::size_t blocks = (n - w2 + block - 1) / block;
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

namespace detail {

/// Rows [r0, r1) of X (`cols` columns, row stride ldx) each lose L[i][k]·X[k]
/// for k in [r0, i) in ascending order, L unit lower triangular (row stride
/// ldl). The second half of a block takes the first half's terms in bulk once
/// those rows are final, then its own. With `on_caller`, on the calling
/// thread only.
template <class T>
void forward_substitute(const T *L, std::size_t ldl, T *X, std::size_t ldx, std::size_t cols, std::size_t r0,
                        std::size_t r1, bool on_caller = false) {
    constexpr std::size_t kRowByRow = 32;
    if (r1 - r0 <= kRowByRow) {
        for (std::size_t i = r0 + 1; i < r1; ++i)
            subtract_products(X + i * ldx, ldx, L + i * ldl + r0, ldl, X + r0 * ldx, ldx, 1, cols, i - r0, on_caller);
        return;
    }
    const std::size_t mid = r0 + (r1 - r0) / 2;
    forward_substitute(L, ldl, X, ldx, cols, r0, mid, on_caller);
    subtract_products(X + mid * ldx, ldx, L + mid * ldl + r0, ldl, X + r0 * ldx, ldx, r1 - mid, cols, mid - r0,
                      on_caller);
    forward_substitute(L, ldl, X, ldx, cols, mid, r1, on_caller);
}

/// Columns are independent in a substitution, so many of them go in blocks,
/// each on one thread: that spares the many small updates of the recursion a
/// hand-off each.
inline constexpr std::size_t kSubstitutionColumns = 64;

/// forward_substitute on all n rows of X (n × r, row stride r), its columns
/// in blocks shared out over the pool when there is enough work.
template <class T>
void forward_substitute_columns(const T *L, std::size_t ldl, T *X, std::size_t n, std::size_t r) {
    std::size_t work;
    if (__builtin_mul_overflow(n * n / 2, r, &work)) work = SIZE_MAX;
    const std::size_t helpers = r > kSubstitutionColumns ? helpers_for(work, kParallelProductWork) : 0;
    if (helpers == 0) return forward_substitute(L, ldl, X, r, r, 0, n);
    share_chunks((r + kSubstitutionColumns - 1) / kSubstitutionColumns, helpers, [&](std::size_t b, std::size_t) {
        const std::size_t c0 = b * kSubstitutionColumns;
        forward_substitute(L, ldl, X + c0, r, std::min(kSubstitutionColumns, r - c0), 0, n, true);
    });
}

/// Columns [c0, c1) of X (n rows, row stride r): from the last row up, row i
/// loses U[i][k]·X[k] for k = i+1 … n−1 in ascending order and is divided by
/// U[i][i]. Each row needs every row below it complete before its first term,
/// so the rows follow one another; only the columns can be split.
template <class T>
void back_substitute(const T *U, std::size_t ldu, T *X, std::size_t n, std::size_t r, std::size_t c0, std::size_t c1) {
    for (std::size_t i = n; i-- > 0;) {
        T *x = X + i * r + c0;
        subtract_products(x, r, U + i * ldu + i + 1, ldu, X + (i + 1) * r + c0, r, 1, c1 - c0, n - i - 1);
        divide_row(x, U[i * ldu + i], c1 - c0);
    }
}

/// back_substitute on every column of X (n × r, row stride r): floating
/// types in blocks of columns on the packed unit when there are enough of
/// them, otherwise in blocks narrow enough that their rows below stay in the
/// second-level cache while every row above passes over them.
template <class T>
void back_substitute(const T *U, std::size_t ldu, T *X, std::size_t n, std::size_t r) {
    std::size_t work;
    if (__builtin_mul_overflow(n * n, r, &work)) work = SIZE_MAX;
    const std::size_t helpers = detail::helpers_for(work / 2, kParallelProductWork);
    if constexpr (std::is_floating_point_v<T>) {
        if (2 * r >= kernels::back_substitution_width<T>())
            return kernels::back_substitute_packed(U, ldu, X, r, n, r, pool_share(helpers));
    }
    constexpr std::size_t kColumns = 64;
    share_chunks((r + kColumns - 1) / kColumns, helpers, [&](std::size_t b, std::size_t) {
        back_substitute(U, ldu, X, n, r, b * kColumns, std::min(r, (b + 1) * kColumns));
    });
}

/// Throws "solve: singular matrix" for a zero on U's diagonal.
template <class T>
void require_nonsingular(const T *U, std::size_t ldu, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (U[i * ldu + i] == T(0)) throw std::runtime_error("solve: singular matrix");
}

/// Solves L·U·X = X in place for X (n × r, row stride r, already in pivot
/// order), L and U in the given rows (L's diagonal taken as ones). Throws
/// "solve: singular matrix" for a zero on U's diagonal.
template <class T>
void substitute(const T *L, std::size_t ldl, const T *U, std::size_t ldu, T *X, std::size_t n, std::size_t r) {
    require_nonsingular(U, ldu, n);
    forward_substitute_columns(L, ldl, X, n, r);
    back_substitute(U, ldu, X, n, r);
}

/// Whether every entry below F's diagonal is finite.
template <class T>
bool finite_below_diagonal(const T *F, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < i; ++k)
            if (!std::isfinite(F[i * n + k])) return false;
    return true;
}

/// The inverse from factors whose L is finite, into X (n × n, zero): column
/// perm[i] of the inverse is the solution against the unit vector of row i,
/// so the identity is solved in its own order and the columns put in place
/// afterwards. Then the forward substitution of column c is exactly zero
/// above row c: every term there multiplies a finite L by +0, and
/// subtracting that product leaves +0 (and the 1 on the diagonal) as it
/// was. So each block of columns starts at its first column's row, and
/// everything it skips is what the full substitution would have left alone.
template <class T>
void inverse_from_identity(const CompactLu<T> &f, T *X, std::size_t n) {
    const T *F = f.F.data();
    require_nonsingular(F, n, n);
    for (std::size_t i = 0; i < n; ++i) X[i * n + i] = T(1);
    // Blocks of columns each go on one thread (as in
    // forward_substitute_columns); the first, with the most rows, are
    // claimed first.
    constexpr std::size_t kColumns = kSubstitutionColumns;
    const std::size_t helpers = helpers_for(n * n / 6 * n, kParallelProductWork);
    share_chunks((n + kColumns - 1) / kColumns, helpers, [&](std::size_t b, std::size_t) {
        const std::size_t c0 = b * kColumns;
        forward_substitute(F + c0 * n + c0, n, X + c0 * n + c0, n, std::min(kColumns, n - c0), 0, n - c0, helpers > 0);
    });
    back_substitute(F, n, X, n, n);
    // The columns into place.
    share_row_bands(n, helpers_for(n * n, parallel_threshold), [&](std::size_t r0, std::size_t r1) {
        std::vector<T> row(n);
        for (std::size_t i = r0; i < r1; ++i) {
            T *x = X + i * n;
            std::copy_n(x, n, row.data());
            for (std::size_t c = 0; c < n; ++c) x[f.perm[c]] = row[c];
        }
    });
}

/// b's rows in the order of perm, as the right-hand sides to substitute into.
template <class T>
Array<T> permuted_rhs(const Array<T> &b, const std::vector<std::size_t> &perm, std::size_t r) {
    Array<T> x(b.shape(), Uninitialized{});
    for (std::size_t i = 0; i < perm.size(); ++i) std::copy_n(b.data() + perm[i] * r, r, x.data() + i * r);
    return x;
}

}  // namespace detail

template <class T>
Array<T> LuFactors<T>::solve(const Array<T> &b) const {
    const std::size_t n = L.shape()[0];
    const std::size_t r = detail::rhs_count(b, n);
    Array<T> x = detail::permuted_rhs(b, perm, r);
    detail::substitute(L.data(), n, U.data(), n, x.data(), n, r);
    return x;
}

namespace detail {

/// The factors of A in one copy of it, with the columns of inactive pivots
/// cleared below the diagonal: then that part is L exactly (its diagonal of
/// ones implied), and the rest U.
template <class T>
CompactLu<T> factorise_for_substitution(const Array<T> &A) {
    CompactLu<T> f = factorise_in_place(Array<T>(A));
    const std::size_t n = A.shape()[0];
    T *F = f.F.data();
    for (std::size_t k = 0; k < n; ++k)
        if (!f.active[k])
            for (std::size_t i = k + 1; i < n; ++i) F[i * n + k] = T(0);
    return f;
}

}  // namespace detail

namespace detail {

/// Exact solution of A·X = B (B n × r, row-major) truncated toward zero.
template <class T>
Array<T> exact_solve(const T *a, std::size_t n, const T *rhs, std::size_t r, Shape shape) {
    exact::Echelon e(a, n, rhs, r);
    if (e.singular()) throw std::runtime_error("solve: singular matrix");
    const std::string too_wide = std::string("solve: an entry of the solution does not fit ") + dtype_name(dtype_of<T>);
    std::vector<T> x = e.template truncated_solution<T>(too_wide.c_str());
    Array<T> out(std::move(shape), Uninitialized{});
    std::copy(x.begin(), x.end(), out.data());
    return out;
}

}  // namespace detail

/// x with A·x = b. Floating types go through the LU factors; integer types are
/// solved exactly and each entry truncated toward zero.
template <class T>
Array<T> solve(const Array<T> &A, const Array<T> &b) {
    if constexpr (std::is_integral_v<T>) {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        const std::size_t r = detail::rhs_count(b, n);
        return detail::exact_solve(A.data(), n, b.data(), r, b.shape());
    } else {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        const std::size_t r = detail::rhs_count(b, n);
        CompactLu<T> f = detail::factorise_for_substitution(A);
        Array<T> x = detail::permuted_rhs(b, f.perm, r);
        detail::substitute(f.F.data(), n, f.F.data(), n, x.data(), n, r);
        return x;
    }
}

template <class T>
Array<T> Array<T>::inverse() const {
    const std::size_t n = square_extent(*this, "inverse requires square 2-D", "inverse requires square 2-D");
    if constexpr (std::is_integral_v<T>) {
        Array<T> identity(Shape{n, n});
        for (std::size_t i = 0; i < n; ++i) identity.data()[i * n + i] = T(1);
        return detail::exact_solve(data(), n, identity.data(), n, Shape{n, n});
    } else {
        // Solving against all unit vectors at once gives each column exactly
        // what solving it alone would. The identity's rows in pivot order are
        // written straight into the result.
        CompactLu<T> f = detail::factorise_for_substitution(*this);
        Array<T> x(Shape{n, n});
        if (!detail::finite_below_diagonal(f.F.data(), n)) {
            for (std::size_t i = 0; i < n; ++i) x.data()[i * n + f.perm[i]] = T(1);
            detail::substitute(f.F.data(), n, f.F.data(), n, x.data(), n, n);
            return x;
        }
        detail::inverse_from_identity(f, x.data(), n);
        return x;
    }
}

/// The determinant's type: the element type for floats; a 128-bit integer for
/// integer matrices, whose determinants easily outgrow their elements.
template <class T>
using determinant_t = std::conditional_t<std::is_integral_v<T>, exact::Int, T>;

/// det(A): for floating types the signed product of U's diagonal, accumulated
/// in the element type; for integer types the exact value (std::overflow_error
/// beyond 128 bits).
template <class T>
determinant_t<T> determinant(const Array<T> &A) {
    if constexpr (std::is_integral_v<T>) {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        return exact::Echelon(A.data(), n).determinant();
    } else {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        const CompactLu<T> f = factorise_in_place(Array<T>(A));
        T d = f.swaps % 2 ? T(-1) : T(1);
        for (std::size_t i = 0; i < n; ++i) d = d * f.F.data()[i * n + i];
        return d;
    }
}

}  // namespace morvane
