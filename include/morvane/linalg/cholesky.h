#pragma once
// Cholesky factorisation A = L·Lᵀ, row by row (Cholesky-Banachiewicz).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/block_update.h"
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

    // Entry (i, j) starts at A[i][j] and loses L[i][k]·L[j][k] for k < j in
    // ascending order. Rows go in blocks; for a block, the terms with k below
    // the current column block are subtracted in bulk first, then the rest
    // one k at a time as each L[i][k] becomes known, so every entry keeps its
    // order. Working sums live in `work` until they become entries of L.
    constexpr std::size_t kBlock = 32;
    std::vector<T> work(kBlock * n);
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        const std::size_t i1 = std::min(n, i0 + kBlock), rows = i1 - i0;
        T *W = work.data();  // W[(i - i0) * n + j]
        for (std::size_t i = i0; i < i1; ++i) {
            std::copy_n(data() + i * n, i + 1, W + (i - i0) * n);
            std::fill(W + (i - i0) * n + i + 1, W + (i - i0) * n + i1, T(0));
        }
        for (std::size_t j0 = 0; j0 < i1; j0 += kBlock) {
            const std::size_t j1 = std::min(i1, j0 + kBlock);
            subtract_products(W + j0, n, L + i0 * n, n, Lt + j0, n, rows, j1 - j0, j0);
            for (std::size_t i = i0; i < i1; ++i) {
                T *s = W + (i - i0) * n;
                const std::size_t last = std::min(j1, i + 1);  // columns of row i in this block, diagonal included
                for (std::size_t k = j0; k < last; ++k) {
                    if (k == i) {
                        if (s[i] <= T(0)) throw std::runtime_error("cholesky: not positive-definite");
                        L[i * n + i] = Lt[i * n + i] = diagonal_root(s[i]);
                        break;
                    }
                    const T lik = quotient(s[k], L[k * n + k]);
                    L[i * n + k] = Lt[k * n + i] = lik;
                    sub_scaled(s + k + 1, Lt + k * n + k + 1, lik, last - k - 1);
                }
            }
        }
    }
    return out;
}

}  // namespace morvane
