#pragma once
// Conjugate-gradient solve of A x = b for a square CSR matrix.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "morvane/convert.h"
#include "morvane/sparse/products.h"

namespace morvane {

namespace sparse_detail {

/// Curvature below which the iteration stops instead of dividing by it.
inline constexpr double cg_breakdown = 1e-18;

/// u . v in double, in index order.
template <class T>
double cg_dot(const T *u, const T *v, std::uint64_t n) {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) sum = static_cast<double>(u[i]) * static_cast<double>(v[i]) + sum;
    return sum;
}

/// The update term s * v in the element type: rounded to float for float
/// vectors, truncated toward zero for integer ones (so integer systems move in
/// whole steps; a step beyond the type's range gives its most negative value).
template <class T>
T cg_step(double s, T v) {
    if constexpr (std::is_same_v<T, double>) return s * v;
    else if constexpr (std::is_same_v<T, float>) return static_cast<float>(static_cast<double>(v) * s);
    else return truncate_to_int<T>(static_cast<double>(v) * s);
}

}  // namespace sparse_detail

/// Runs at most max_iter conjugate-gradient steps from x = 0 and returns the
/// iterate it stops at: when the residual norm falls below tol (absolute),
/// when the curvature p.Ap nearly vanishes, or when the steps run out. Symmetry
/// and definiteness are not checked. Vectors are kept in T; dot products and
/// step factors are double.
template <class T>
Array<T> cg_solve(const CsrMatrix<T> &A, const Array<T> &b, int max_iter, double tol) {
    using namespace sparse_detail;
    const std::uint64_t n = A.rows();
    if (A.cols() != n) throw std::invalid_argument("cg_solve requires square");
    if (b.ndim() != 1 || b.shape()[0] != n) throw std::invalid_argument("cg_solve: b size mismatch");

    Array<T> x(Shape{n});
    Array<T> r(b);
    Array<T> p(r);
    Array<T> Ap(Shape{n}, Uninitialized{});  // reused by every step
    T *xd = x.data(), *rd = r.data(), *pd = p.data(), *apd = Ap.data();

    double rs_old = cg_dot(rd, rd, n);
    if (std::sqrt(rs_old) < tol) return x;
    A.col_ind().visit([&](const auto *ind) {
        for (int iter = 0; iter < max_iter; ++iter) {
            // Ap = A p, with p . Ap folded into the same pass (same summation order).
            double pAp = 0.0;
            csr_matvec(n, A.row_ptr().data(), ind, A.values().data(), pd, apd, [&](std::uint64_t i, T api) {
                pAp = static_cast<double>(pd[i]) * static_cast<double>(api) + pAp;
            });
            if (std::fabs(pAp) < cg_breakdown) return;
            const double alpha = rs_old / pAp;
            double rs_new = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                xd[i] = wrapping_add(xd[i], cg_step(alpha, pd[i]));
                rd[i] = wrapping_sub(rd[i], cg_step(alpha, apd[i]));
                rs_new = static_cast<double>(rd[i]) * static_cast<double>(rd[i]) + rs_new;
            }
            if (std::sqrt(rs_new) < tol) return;
            const double beta = rs_new / rs_old;
            for (std::uint64_t i = 0; i < n; ++i) pd[i] = wrapping_add(rd[i], cg_step(beta, pd[i]));
            rs_old = rs_new;
        }
    });
    return x;
}

}  // namespace morvane
