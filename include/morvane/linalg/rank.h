#pragma once
// Rank: the pivots of a partially pivoted elimination whose magnitude exceeds
// an absolute tolerance.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "morvane/array.h"
#include "morvane/linalg/detail/exact.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/detail/row_ops.h"

namespace morvane {

/// Eliminates towards row echelon form: a column whose best candidate is
/// exactly zero is passed over while the row stays, so a zero column does not
/// cost a pivot row. Without such columns the pivots are exactly U's diagonal
/// from lu(). Counts the pivots p with tol < |p|; rows left without a pivot
/// have a zero one.
template <class T>
std::size_t float_rank(const Array<T> &A, std::size_t n, double tol) {
    Array<T> work = A;
    T *U = work.data();
    std::size_t row = 0, count = 0;
    for (std::size_t col = 0; col < n && row < n; ++col) {
        double best = magnitude(U[row * n + col]);
        std::size_t p = row;
        for (std::size_t i = row + 1; i < n; ++i) {
            double m = magnitude(U[i * n + col]);
            if (m > best) best = m, p = i;
        }
        if (best == 0.0) continue;
        if (p != row) std::swap_ranges(U + row * n + col, U + row * n + n, U + p * n + col);
        const T pivot = U[row * n + col];
        for (std::size_t j = row + 1; j < n; ++j) {
            T *r = U + j * n;
            sub_scaled(r + col + 1, U + row * n + col + 1, quotient(r[col], pivot), n - col - 1);
            r[col] = T(0);
        }
        if (tol < magnitude(pivot)) ++count;
        ++row;
    }
    return count;
}

template <class T>
std::size_t Array<T>::rank(double tol) const {
    // A negative tol would count the zero pivots of rows without one, and NaN no pivot at all.
    if (!(tol >= 0.0) || !std::isfinite(tol))
        throw std::invalid_argument("rank: tol must be a non-negative finite number");
    if (ndim() != 2) throw std::invalid_argument("rank requires 2-D");
    const std::size_t n = square_extent(*this, "lu requires 2-D", "lu requires square");
    if constexpr (std::is_integral_v<T>) {
        // Exact pivots of the rational elimination, so no truncation can make
        // a dependent row look independent or the reverse.
        exact::Echelon e(data(), n);
        std::size_t count = 0;
        for (std::size_t k = 0; k < e.rank(); ++k)
            if (static_cast<long double>(tol) < e.pivot_magnitude(k)) ++count;
        return count;
    } else {
        return float_rank(*this, n, tol);
    }
}

}  // namespace morvane
