#pragma once
// Cholesky factorisation A = L·Lᵀ, row by row (Cholesky-Banachiewicz).

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/row_ops.h"

namespace morvane {

/// √s for a diagonal step: single precision for float, double otherwise
/// (truncated toward zero for integers).
template <class T>
inline T diagonal_root(T s) noexcept {
    if constexpr (std::is_same_v<T, float>) return std::sqrt(s);
    else return from_double<T>(std::sqrt(static_cast<double>(s)));
}

template <class T>
Array<T> Array<T>::cholesky() const {
    const std::size_t n = square_extent(*this, "cholesky requires 2-D", "cholesky requires square");
    Array<T> out(Shape{n, n});
    T *L = out.data();
    // Lᵀ as well, so that column k of L is a contiguous row.
    Array<T> lower_t(Shape{n, n}, Uninitialized{});
    T *Lt = lower_t.data();
    std::vector<T> s(n);

    // Row i: s[j] starts at A[i][j] and loses L[i][k]·L[j][k] for each k < j in
    // ascending order. The terms of every s[j] are subtracted k by k across the
    // whole row, as soon as L[i][k] is known, which keeps each s[j]'s order.
    for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(data() + i * n, i + 1, s.data());
        for (std::size_t k = 0; k < i; ++k) {
            const T lik = quotient(s[k], L[k * n + k]);
            L[i * n + k] = lik;
            Lt[k * n + i] = lik;
            sub_scaled(s.data() + k + 1, Lt + k * n + k + 1, lik, i - k);
        }
        if (s[i] <= T(0)) throw std::runtime_error("cholesky: not positive-definite");
        const T root = diagonal_root(s[i]);
        L[i * n + i] = root;
        Lt[i * n + i] = root;
    }
    return out;
}

}  // namespace morvane
