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
    // ascending order. Rows go in blocks of kBlock, their working sums
    // transposed in W (W[j·kBlock + i − i0] is the sum of entry (i, j)). For
    // each block of columns, the terms with k before the column block are
    // subtracted in bulk; then the block's columns are finished one k at a
    // time, each column of L dividing out and feeding the later columns. Every
    // entry keeps its order of terms, and the first diagonal step that fails
    // is still the first in row order.
    constexpr std::size_t kBlock = 32;
    std::vector<T> work(n * kBlock);
    T *W = work.data();
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        const std::size_t i1 = std::min(n, i0 + kBlock), rows = i1 - i0;
        for (std::size_t i = i0; i < i1; ++i)
            for (std::size_t j = 0; j < i1; ++j) W[j * kBlock + i - i0] = j <= i ? data()[i * n + j] : T(0);
        for (std::size_t j0 = 0; j0 < i1; j0 += kBlock) {
            const std::size_t j1 = std::min(i1, j0 + kBlock);
            const bool diagonal = j0 == i0;
            subtract_products(W + j0 * kBlock, kBlock, L + j0 * n, n, Lt + i0, n, j1 - j0, rows, j0);
            for (std::size_t k = j0; k < j1; ++k) {
                T *wk = W + k * kBlock;
                if (diagonal) {
                    const T s = wk[k - i0];
                    if (s <= T(0)) throw std::runtime_error("cholesky: not positive-definite");
                    L[k * n + k] = Lt[k * n + k] = diagonal_root(s);
                }
                // Rows of this block below the diagonal, in column k.
                const std::size_t first = diagonal ? k + 1 : i0;
                T *column = wk + (first - i0);
                divide_row(column, L[k * n + k], i1 - first);
                for (std::size_t i = first; i < i1; ++i) L[i * n + k] = Lt[k * n + i] = column[i - first];
                for (std::size_t j = k + 1; j < j1; ++j) {
                    const std::size_t from = std::max(first, j);  // entries (i, j) with i >= j
                    sub_scaled(W + j * kBlock + (from - i0), column + (from - first), L[j * n + k], i1 - from);
                }
            }
        }
    }
    return out;
}

}  // namespace morvane
