#pragma once
// Symmetric eigendecomposition by classical Jacobi, and the SVD built on it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <vector>

#include "morvane/array.h"
#include "morvane/frobenius.h"
#include "morvane/linalg/jacobi.h"
#include "morvane/linalg/matmul.h"
#include "morvane/shape_ops.h"

namespace morvane {

/// Eigenvalues largest first; column k of `vectors` belongs to values[k].
struct EigSymResult {
    Array<double> values;
    Array<double> vectors;
};

/// Orders eigenvalue indices largest first. NaN goes after every number, so
/// the comparison stays a strict weak order; without NaN it is exactly
/// "value at a greater than value at b".
inline bool larger_eigenvalue(double a, double b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

inline std::size_t eig_sym_extent(const Array<double> &A) {
    if (A.ndim() != 2) throw std::invalid_argument("eig_sym requires 2-D");
    if (A.shape()[0] != A.shape()[1]) throw std::invalid_argument("eig_sym requires square");
    return A.shape()[0];
}

/// Where eig and svd stop rotating: once no off-diagonal entry exceeds the
/// unit roundoff of double times the Frobenius norm. Any looser rule leaves
/// the small eigenvalues of a matrix whose eigenvalues span several orders of
/// magnitude (AᵀA of data in raw units) visibly wrong, since what is left off
/// the diagonal is of the order of the whole matrix's rounding, not of theirs.
inline constexpr double eigen_stop_tolerance = 0x1p-52;

/// svd keeps the singular values whose squares exceed this times the largest.
inline constexpr double svd_cut_tolerance = 1e-10;

/// The exponent k for which x·2^k has its largest magnitude in [1, 2), or 0
/// when x is all zeros or holds a NaN or an infinity. Working on x·2^k keeps
/// sums of squares and the rotation formulas away from overflow and
/// underflow over the whole floating range, and powers of two scale exactly,
/// so results scaled back by 2^−k are those of x wherever x itself would have
/// been safe.
inline int unit_scale_exponent(const double *x, std::size_t count) noexcept {
    double largest = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = std::fabs(x[i]);
        if (!(a <= std::numeric_limits<double>::max())) return 0;  // NaN or infinity
        largest = a > largest ? a : largest;
    }
    return largest == 0.0 ? 0 : -std::ilogb(largest);
}

/// A times 2^k.
inline Array<double> scaled_by_power_of_two(const Array<double> &A, int k) {
    Array<double> out = A;
    double *x = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) x[i] = std::ldexp(x[i], k);
    return out;
}

/// Eigendecomposition of the n×n matrix A, taken to be symmetric, with at most
/// `budget` rotations. The rotations stop once no off-diagonal entry exceeds
/// tol·F, F the Frobenius norm of A: relative to the matrix's own size, so
/// that A scaled by a power of two gives exactly scaled eigenvalues and the
/// same vectors, and data far from order one is neither left undiagonalised
/// nor rotated past its rounding level. The iteration runs on A brought near
/// 1 by a power of two (unit_scale_exponent), so that entries near the ends
/// of the floating range neither overflow nor lose their digits.
inline EigSymResult eig_sym(const Array<double> &A, std::size_t budget, double tol) {
    const std::size_t n = eig_sym_extent(A);
    const int scale = unit_scale_exponent(A.data(), A.size());
    Array<double> M = scale == 0 ? A : scaled_by_power_of_two(A, scale);
    Array<double> Vt(Shape{n, n});
    for (std::size_t i = 0; i < n; ++i) Vt.data()[i * n + i] = 1.0;
    jacobi_rotate(M.data(), Vt.data(), n, budget, frobenius_norm_times(M.data(), n * n, tol));

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    const double *m = M.data();
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return larger_eigenvalue(m[a * n + a], m[b * n + b]); });

    EigSymResult out{Array<double>(n), Array<double>(Shape{n, n}, Uninitialized{})};
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t src = order[k];
        out.values.data()[k] = std::ldexp(m[src * n + src], -scale);
        const double *v = Vt.data() + src * n;
        for (std::size_t j = 0; j < n; ++j) out.vectors.data()[j * n + k] = v[j];
    }
    return out;
}

/// As above, rotating until the off-diagonal entries are at most tol·F, within
/// a budget no finite symmetric matrix exhausts (jacobi_rotation_cap).
inline EigSymResult eig_sym(const Array<double> &A, double tol) {
    return eig_sym(A, jacobi_rotation_cap(eig_sym_extent(A), tol), tol);
}

/// A ≈ U·diag(S)·Vt with the k singular values whose squares exceed tol times
/// the largest square, largest first: U is m×k, S has k entries, Vt is k×n.
struct SvdResult {
    Array<double> U;
    Array<double> S;
    Array<double> Vt;
};

/// Singular value decomposition through the eigendecomposition of AᵀA. The
/// cut applies to the eigenvalues of AᵀA, the squared singular values, relative
/// to the largest one, so it does not depend on the scale of A; when the
/// largest is not positive (an all-zero A) none is kept, and such an A is
/// refused rather than given factors with nothing between them. A with no
/// elements has empty factors of the shapes its extents give. AᵀA is formed from A
/// brought near 1 by a power of two, so that it neither overflows nor
/// underflows for any finite A; only S is scaled back, U and V being the
/// same for A and for any power-of-two multiple of it.
inline SvdResult svd(const Array<double> &A, double tol) {
    if (A.ndim() != 2) throw std::invalid_argument("svd requires 2-D");
    const std::size_t m = A.shape()[0], n = A.shape()[1];
    if (m < n) {
        SvdResult t = svd(transpose(A), tol);
        return {transpose(t.Vt), std::move(t.S), transpose(t.U)};
    }
    const int scale = unit_scale_exponent(A.data(), A.size());
    std::optional<Array<double>> scaled;
    if (scale != 0) scaled = scaled_by_power_of_two(A, scale);
    const Array<double> &As = scaled ? *scaled : A;
    const EigSymResult e = eig_sym(transpose(As).matmul(As), eigen_stop_tolerance);
    const double *lambda = e.values.data();
    // NaN sorts last, so the kept ones are a prefix; a NaN largest keeps none.
    const double cut = n > 0 && lambda[0] > 0.0 ? tol * lambda[0] : std::numeric_limits<double>::infinity();
    std::size_t k = 0;
    while (k < n && lambda[k] > cut) ++k;
    if (k == 0 && A.size() > 0) throw std::invalid_argument("Array: dimension cannot be 0");

    Array<double> S(Shape{k});
    Array<double> V(Shape{n, k});
    for (std::size_t i = 0; i < k; ++i) S.data()[i] = std::sqrt(lambda[i]);
    for (std::size_t r = 0; r < n; ++r) std::copy_n(e.vectors.data() + r * n, k, V.data() + r * k);
    Array<double> U = As.matmul(V);
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t i = 0; i < k; ++i) U.data()[r * k + i] = U.data()[r * k + i] / S.data()[i];
    for (std::size_t i = 0; i < k; ++i) S.data()[i] = std::ldexp(S.data()[i], -scale);
    return {std::move(U), std::move(S), transpose(V)};
}

}  // namespace morvane
