#pragma once
// Conjugate-gradient solve of A x = b for a square CSR matrix.

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "morvane/convert.h"
#include "morvane/frobenius.h"
#include "morvane/sparse/products.h"

namespace morvane {

namespace detail {

/// Relative curvature at or below which the iteration stops instead of
/// dividing by it: |p·Ap| ≤ cg_breakdown · ‖A‖_F · ‖r‖².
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

}  // namespace detail

/// Defaults of the solve's relative tolerance and iteration limit.
inline constexpr double cg_default_rtol = 1e-8;
inline constexpr std::int64_t cg_default_max_iter = 1000;

/// How a conjugate-gradient solve ended.
enum class CgStop { converged, breakdown, iteration_limit };

template <class T>
struct CgResult {
    Array<T> x;
    CgStop stop;
    std::int64_t iterations;   // steps taken
    double relative_residual;  // ‖r‖ / ‖b‖ at the end (0 for a zero b)
};

/// Runs at most max_iter conjugate-gradient steps from x = 0 and returns the
/// iterate it stops at, with the reason: the residual norm falls below
/// rtol·‖b‖, the curvature p·Ap nearly vanishes relative to ‖A‖_F·‖r‖², or
/// the steps run out. Both tests are relative, so scaling A and b by powers of
/// two scales x exactly. Symmetry and definiteness are not checked. Vectors
/// are kept in T; dot products, norms and step factors are double.
template <class T>
CgResult<T> cg_solve(const CsrMatrix<T> &A, const Array<T> &b, std::int64_t max_iter, double rtol) {
    const std::uint64_t n = A.rows();
    if (A.cols() != n) throw std::invalid_argument("cg_solve requires square");
    if (b.ndim() != 1 || b.shape()[0] != n) throw std::invalid_argument("cg_solve: b size mismatch");

    CgResult<T> out{Array<T>(sparse_dense_shape({n})), CgStop::converged, 0, 0.0};
    Array<T> r(b);
    Array<T> p(r);
    Array<T> Ap(Shape{n}, Uninitialized{});  // reused by every step
    T *xd = out.x.data(), *rd = r.data(), *pd = p.data(), *apd = Ap.data();

    double rs_old = detail::cg_dot(rd, rd, n);
    const double b_norm = std::sqrt(rs_old);
    if (b_norm == 0.0) return out;
    const double goal = rtol * b_norm;
    if (b_norm < goal) return out;
    const double curvature_floor =
        detail::cg_breakdown * frobenius_norm_times(A.values().data(), A.values().size(), 1.0);
    out.stop = CgStop::iteration_limit;
    A.col_ind().visit([&](const auto *ind) {
        for (; out.iterations < max_iter;) {
            // Ap = A p, with p . Ap folded into the same pass (same summation order).
            double pAp = 0.0;
            detail::csr_matvec(n, A.row_ptr().data(), ind, A.values().data(), pd, apd, [&](std::uint64_t i, T api) {
                pAp = static_cast<double>(pd[i]) * static_cast<double>(api) + pAp;
            });
            if (std::fabs(pAp) <= curvature_floor * rs_old) {
                out.stop = CgStop::breakdown;
                return;
            }
            ++out.iterations;
            const double alpha = rs_old / pAp;
            double rs_new = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                xd[i] = wrapping_add(xd[i], detail::cg_step(alpha, pd[i]));
                rd[i] = wrapping_sub(rd[i], detail::cg_step(alpha, apd[i]));
                rs_new = static_cast<double>(rd[i]) * static_cast<double>(rd[i]) + rs_new;
            }
            // An exact zero residual has converged even when rtol·‖b‖ underflows.
            if (std::sqrt(rs_new) < goal || rs_new == 0.0) {
                rs_old = rs_new;
                out.stop = CgStop::converged;
                return;
            }
            const double beta = rs_new / rs_old;
            for (std::uint64_t i = 0; i < n; ++i) pd[i] = wrapping_add(rd[i], detail::cg_step(beta, pd[i]));
            rs_old = rs_new;
        }
    });
    out.relative_residual = std::sqrt(rs_old) / b_norm;
    return out;
}

}  // namespace morvane
