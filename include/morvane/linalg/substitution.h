#pragma once
// Forward and back substitution with the triangular factors, for many
// right-hand sides at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "morvane/linalg/detail/block_update.h"
#include "morvane/linalg/detail/row_ops.h"
#include "morvane/parallel.h"
#include "morvane/rounding.h"

namespace morvane::detail {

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
    share_chunks(ceil_div(r, kSubstitutionColumns), helpers, [&](std::size_t b, std::size_t) {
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
    share_chunks(ceil_div(r, kColumns), helpers, [&](std::size_t b, std::size_t) {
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
    if (n == 0 || r == 0) return;
    forward_substitute_columns(L, ldl, X, n, r);
    back_substitute(U, ldu, X, n, r);
}

}  // namespace morvane::detail
