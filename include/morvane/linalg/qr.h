#pragma once
// Thin QR factorisation by modified Gram-Schmidt.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/kernels/rows.h"
#include "morvane/linalg/detail/scalar_ops.h"

namespace morvane {

/// Q (m×n) has orthonormal columns and R (n×n) is upper triangular with the
/// column norms on its diagonal; Q·R = A up to rounding for floating types.
template <class T>
struct QrFactors {
    Array<T> Q;
    Array<T> R;
};

namespace detail {

/// kernels::project_out for every element type: integers take the scalar
/// loop. Each column is one Gram-Schmidt step against x; the columns are
/// independent, so their sums run side by side.
template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) {
    if constexpr (std::is_floating_point_v<T>) return kernels::project_out(x, G, m, r);
    constexpr std::size_t B = kernels::kQrGroup<T>;
    T acc[B] = {};
    for (std::size_t k = 0; k < m; ++k) {
        const T xk = x[k];
        const T *g = G + k * B;
        for (std::size_t b = 0; b < B; ++b) acc[b] = add_product(acc[b], xk, g[b]);
    }
    for (std::size_t k = 0; k < m; ++k) {
        const T xk = x[k];
        T *g = G + k * B;
        for (std::size_t b = 0; b < B; ++b) g[b] = sub_product(g[b], acc[b], xk);
    }
    std::copy_n(acc, B, r);
}

}  // namespace detail

template <class T>
QrFactors<T> Array<T>::qr() const {
    if (ndim() != 2) throw std::invalid_argument("qr requires 2-D");
    const std::size_t m = shape()[0], n = shape()[1];
    if (m < n) throw std::invalid_argument("qr requires m>=n");

    QrFactors<T> f{Array<T>(Shape{m, n}, Uninitialized{}), Array<T>(Shape{n, n})};
    T *Q = f.Q.data();
    T *R = f.R.data();
    // Finished columns as contiguous rows of Qᵀ, and the group of columns in
    // progress interleaved (element k of column b at G[k·B + b]).
    constexpr std::size_t B = kernels::kQrGroup<T>;
    Array<T> qt(Shape{n, m}, Uninitialized{});
    T *Qt = qt.data();
    std::vector<T> group(m * B);
    T *G = group.data();
    T r[B];

    // Column i is orthogonalised against columns 0, 1, …, i−1 in turn. For a
    // group, the steps against columns before the group come first, for all
    // of its columns at once; then each column takes the steps against the
    // group's earlier columns and is normalised.
    for (std::size_t i0 = 0; i0 < n; i0 += B) {
        const std::size_t width = std::min(B, n - i0);
        for (std::size_t k = 0; k < m; ++k) {
            std::copy_n(data() + k * n + i0, width, G + k * B);
            std::fill(G + k * B + width, G + k * B + B, T(0));
        }
        for (std::size_t j = 0; j < i0; ++j) {
            detail::project_out(Qt + j * m, G, m, r);
            std::copy_n(r, width, R + j * n + i0);
        }
        for (std::size_t b = 0; b < width; ++b) {
            const std::size_t i = i0 + b;
            for (std::size_t a = 0; a < b; ++a) {
                T dot = T(0);
                for (std::size_t k = 0; k < m; ++k) dot = add_product(dot, G[k * B + a], G[k * B + b]);
                R[(i0 + a) * n + i] = dot;
                for (std::size_t k = 0; k < m; ++k) G[k * B + b] = sub_product(G[k * B + b], dot, G[k * B + a]);
            }
            double nu = 0.0;
            for (std::size_t k = 0; k < m; ++k)
                nu = nu + static_cast<double>(G[k * B + b]) * static_cast<double>(G[k * B + b]);
            const double norm = std::sqrt(nu);
            if (norm < 1e-12) throw std::runtime_error("qr: rank-deficient column");
            const T rii = from_double<T>(norm);
            R[i * n + i] = rii;
            for (std::size_t k = 0; k < m; ++k) G[k * B + b] = quotient(G[k * B + b], rii);
        }
        for (std::size_t k = 0; k < m; ++k)
            for (std::size_t b = 0; b < width; ++b) Q[k * n + i0 + b] = Qt[(i0 + b) * m + k] = G[k * B + b];
    }
    return f;
}

}  // namespace morvane
