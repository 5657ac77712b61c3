#pragma once
// The inverse: all unit vectors solved at once through the LU factors for
// floating types, exactly for integer types.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/solve.h"
#include "morvane/linalg/substitution.h"
#include "morvane/parallel.h"
#include "morvane/rounding.h"

namespace morvane {

namespace detail {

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
    share_chunks(ceil_div(n, kColumns), helpers, [&](std::size_t b, std::size_t) {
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

}  // namespace detail

template <class T>
Array<T> Array<T>::inverse() const {
    const std::size_t n = square_extent(*this, "inverse requires square 2-D", "inverse requires square 2-D");
    if (n == 0) return Array<T>(Shape{0, 0});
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

}  // namespace morvane
