#pragma once
// Thin QR factorisation by modified Gram-Schmidt.

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "morvane/array.h"
#include "morvane/linalg/row_ops.h"

namespace morvane {

/// Q (m×n) has orthonormal columns and R (n×n) is upper triangular with the
/// column norms on its diagonal; Q·R = A up to rounding for floating types.
template <class T>
struct QrFactors {
    Array<T> Q;
    Array<T> R;
};

template <class T>
QrFactors<T> Array<T>::qr() const {
    if (ndim() != 2) throw std::invalid_argument("qr requires 2-D");
    const std::size_t m = shape()[0], n = shape()[1];
    if (m < n) throw std::invalid_argument("qr requires m>=n");

    // The columns are worked on as contiguous rows of Qᵀ.
    Array<T> qt(Shape{n, m}, Uninitialized{});
    T *Qt = qt.data();
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t i = 0; i < n; ++i) Qt[i * m + k] = data()[k * n + i];
    QrFactors<T> f{Array<T>(Shape{m, n}, Uninitialized{}), Array<T>(Shape{n, n})};
    T *R = f.R.data();

    for (std::size_t i = 0; i < n; ++i) {
        T *qi = Qt + i * m;
        for (std::size_t j = 0; j < i; ++j) {
            const T *qj = Qt + j * m;
            const T r = dot_ascending(qj, qi, m);
            R[j * n + i] = r;
            sub_scaled(qi, qj, r, m);
        }
        double nu = 0.0;
        for (std::size_t k = 0; k < m; ++k) nu = nu + static_cast<double>(qi[k]) * static_cast<double>(qi[k]);
        const double norm = std::sqrt(nu);
        if (norm < 1e-12) throw std::runtime_error("qr: rank-deficient column");
        const T rii = from_double<T>(norm);
        R[i * n + i] = rii;
        divide_row(qi, rii, m);
    }
    T *Q = f.Q.data();
    for (std::size_t k = 0; k < m; ++k)
        for (std::size_t i = 0; i < n; ++i) Q[k * n + i] = Qt[i * m + k];
    return f;
}

}  // namespace morvane
