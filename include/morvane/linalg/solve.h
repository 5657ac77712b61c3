#pragma once
// Solving A·x = b: through the LU factors for floating types, exactly for
// integer types (each entry truncated toward zero).

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/detail/exact.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/substitution.h"

namespace morvane {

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

/// b's rows in the order of perm, as the right-hand sides to substitute into.
template <class T>
Array<T> permuted_rhs(const Array<T> &b, const std::vector<std::size_t> &perm, std::size_t r) {
    Array<T> x(b.shape(), Uninitialized{});
    for (std::size_t i = 0; i < perm.size(); ++i) std::copy_n(b.data() + perm[i] * r, r, x.data() + i * r);
    return x;
}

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

/// Exact solution of A·X = B (B n × r, row-major) truncated toward zero.
template <class T>
Array<T> exact_solve(const T *a, std::size_t n, const T *rhs, std::size_t r, Shape shape) {
    if (n == 0) return Array<T>(std::move(shape));  // the empty system: nothing to solve, nothing singular
    exact::Echelon e(a, n, rhs, r);
    if (e.singular()) throw std::runtime_error("solve: singular matrix");
    const std::string too_wide = std::string("solve: an entry of the solution does not fit ") + dtype_name(dtype_of<T>);
    std::vector<T> x = e.template truncated_solution<T>(too_wide.c_str());
    Array<T> out(std::move(shape), Uninitialized{});
    std::copy(x.begin(), x.end(), out.data());
    return out;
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

}  // namespace morvane
