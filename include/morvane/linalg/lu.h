#pragma once
// LU factorisation with partial pivoting, and what is built on it: solve,
// inverse and determinant. Integer matrices are solved, inverted and their
// determinants taken exactly (morvane/linalg/exact.h); their factors keep the
// element-type procedure (truncating multipliers, wrapping updates).

#include <algorithm>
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
/// rows [r0, r1) of U, columns [c0, n), in ascending pivot order: each element
/// loses L[row][k]·U[k][col] for one pivot after another, as the unblocked
/// elimination does.
template <class T>
void apply_pivots(T *U, const T *L, std::size_t n, const std::vector<char> &active, std::size_t k0, std::size_t k1,
                  std::size_t r0, std::size_t r1, std::size_t c0) {
    for (std::size_t a = k0; a < k1;) {
        if (!active[a]) {
            ++a;
            continue;
        }
        std::size_t b = a;
        while (b < k1 && active[b]) ++b;
        subtract_products(U + r0 * n + c0, n, L + r0 * n + a, n, U + a * n + c0, n, r1 - r0, n - c0, b - a);
        a = b;
    }
}

}  // namespace detail

template <class T>
LuFactors<T> Array<T>::lu() const {
    const std::size_t n = square_extent(*this, "lu requires 2-D", "lu requires square");
    LuFactors<T> f{Array<T>(Shape{n, n}), *this, std::vector<std::size_t>(n), 0};
    std::iota(f.perm.begin(), f.perm.end(), std::size_t(0));
    T *L = f.L.data();
    T *U = f.U.data();
    for (std::size_t i = 0; i < n; ++i) L[i * n + i] = T(1);
    std::vector<char> active(n, 0);  // whether pivot k eliminated anything

    // Right-looking elimination by panels of columns. Inside a panel the
    // eliminations run one pivot at a time on the panel's columns; the columns
    // to the right receive the panel's updates afterwards, pivot by pivot in
    // the same order, which gives every element the operations of the
    // unblocked elimination. Row exchanges move whole rows at once.
    constexpr std::size_t kPanel = 32;
    for (std::size_t k0 = 0; k0 < n; k0 += kPanel) {
        const std::size_t k1 = std::min(n, k0 + kPanel);
        for (std::size_t k = k0; k < k1; ++k) {
            // The upper row wins ties, and a NaN never beats the current best.
            double best = magnitude(U[k * n + k]);
            std::size_t p = k;
            for (std::size_t i = k + 1; i < n; ++i) {
                double m = magnitude(U[i * n + k]);
                if (m > best) best = m, p = i;
            }
            if (best == 0.0) continue;  // nothing to eliminate; L keeps the identity column
            active[k] = 1;
            if (p != k) {
                std::swap_ranges(U + k * n, U + k * n + n, U + p * n);
                std::swap_ranges(L + k * n, L + k * n + k, L + p * n);
                std::swap(f.perm[k], f.perm[p]);
                ++f.swaps;
            }
            const T pivot = U[k * n + k];
            const T *pivot_row = U + k * n + k + 1;
            for (std::size_t j = k + 1; j < n; ++j) {
                T *row = U + j * n;
                const T m = quotient(row[k], pivot);
                L[j * n + k] = m;
                sub_scaled(row + k + 1, pivot_row, m, k1 - k - 1);
                row[k] = T(0);
            }
        }
        if (k1 == n) break;
        // The panel's own rows first, each from the pivot rows above it.
        for (std::size_t i = k0 + 1; i < k1; ++i) detail::apply_pivots(U, L, n, active, k0, i, i, i + 1, k1);
        detail::apply_pivots(U, L, n, active, k0, k1, k1, n, k1);
    }
    return f;
}

template <class T>
Array<T> LuFactors<T>::solve(const Array<T> &b) const {
    const std::size_t n = L.shape()[0];
    const std::size_t r = detail::rhs_count(b, n);
    Array<T> x(b.shape(), Uninitialized{});
    T *X = x.data();
    const T *Lp = L.data();
    const T *Up = U.data();
    for (std::size_t i = 0; i < n; ++i) std::copy_n(b.data() + perm[i] * r, r, X + i * r);

    // All right-hand sides advance together; every element still gets its
    // terms subtracted in ascending column order. Forward substitution takes
    // rows in blocks: first the terms of all rows above the block, then those
    // inside it.
    constexpr std::size_t kBlock = 32;
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        const std::size_t i1 = std::min(n, i0 + kBlock);
        subtract_products(X + i0 * r, r, Lp + i0 * n, n, X, r, i1 - i0, r, i0);
        for (std::size_t i = i0 + 1; i < i1; ++i)
            subtract_products(X + i * r, r, Lp + i * n + i0, n, X + i0 * r, r, 1, r, i - i0);
    }
    for (std::size_t i = n; i-- > 0;) {
        subtract_products(X + i * r, r, Up + i * n + i + 1, n, X + (i + 1) * r, r, 1, r, n - i - 1);
        const T pivot = Up[i * n + i];
        if (pivot == T(0)) throw std::runtime_error("solve: singular matrix");
        divide_row(X + i * r, pivot, r);
    }
    return x;
}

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
        return A.lu().solve(b);
    }
}

template <class T>
Array<T> Array<T>::inverse() const {
    const std::size_t n = square_extent(*this, "inverse requires square 2-D", "inverse requires square 2-D");
    // Solving against all unit vectors at once gives each column exactly what
    // solving it alone would.
    Array<T> identity(Shape{n, n});
    for (std::size_t i = 0; i < n; ++i) identity.data()[i * n + i] = T(1);
    if constexpr (std::is_integral_v<T>) {
        return detail::exact_solve(data(), n, identity.data(), n, Shape{n, n});
    } else {
        return lu().solve(identity);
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
        LuFactors<T> f = A.lu();
        const std::size_t n = A.shape()[0];
        T d = f.swaps % 2 ? T(-1) : T(1);
        for (std::size_t i = 0; i < n; ++i) d = d * f.U.data()[i * n + i];
        return d;
    }
}

}  // namespace morvane
