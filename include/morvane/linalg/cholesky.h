#pragma once
// Cholesky factorisation A = L·Lᵀ, row by row (Cholesky-Banachiewicz).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/linalg/detail/block_update.h"
#include "morvane/linalg/detail/look_ahead.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/detail/row_ops.h"
#include "morvane/parallel.h"
#include "morvane/rounding.h"

namespace morvane {

/// √s for a diagonal step: single precision for float, double otherwise
/// (truncated toward zero for integers).
template <class T>
inline T diagonal_root(T s) noexcept {
    if constexpr (std::is_same_v<T, float>) return std::sqrt(s);
    else return from_double<T>(std::sqrt(static_cast<double>(s)));
}

namespace detail {

/// Rows [r0, r1) of A's lower triangle, diagonal included, into the upper
/// triangle of U (both n×n): U[j][i] = A[i][j] for j ≤ i. In blocks of 8 × 8,
/// a cache line each way, since one side of a transpose is always strided.
template <class T>
void lower_to_upper(const T *A, T *U, std::size_t n, std::size_t r0, std::size_t r1) {
    constexpr std::size_t kBlock = 8;
    for (std::size_t i0 = r0; i0 < r1; i0 += kBlock) {
        const std::size_t i1 = std::min(r1, i0 + kBlock);
        for (std::size_t j0 = 0; j0 <= i0; j0 += kBlock) {
            if (i1 - i0 == kBlock && j0 + kBlock <= i0) {
                for (std::size_t j = j0; j < j0 + kBlock; ++j) {
                    T column[kBlock];
                    for (std::size_t i = 0; i < kBlock; ++i) column[i] = A[(i0 + i) * n + j];
                    std::copy_n(column, kBlock, U + j * n + i0);
                }
                continue;
            }
            for (std::size_t i = i0; i < i1; ++i)
                for (std::size_t j = j0; j < std::min(i + 1, j0 + kBlock); ++j) U[j * n + i] = A[i * n + j];
        }
    }
}

}  // namespace detail

template <class T>
Array<T> Array<T>::cholesky() const {
    const std::size_t n = square_extent(*this, "cholesky requires 2-D", "cholesky requires square");
    // L below the diagonal, and Lᵀ above it, in the one array: column k of
    // L is then the contiguous row k of Lᵀ, the diagonal is shared, and the
    // upper part is cleared at the end. Row j of Lᵀ holds the working sums of
    // column j, Lt[j][i] for entry (i, j), until they are final.
    Array<T> out(Shape{n, n}, Uninitialized{});
    T *L = out.data();
    T *Lt = out.data();
    const std::size_t copy_helpers = detail::helpers_for(n * n / 2, parallel_threshold);
    detail::share_row_bands(n, copy_helpers,
                            [&](std::size_t r0, std::size_t r1) { detail::lower_to_upper(data(), Lt, n, r0, r1); });

    // Entry (i, j) starts at A[i][j] and loses L[j][k]·L[i][k] for k < j in
    // ascending order. Columns go in wide blocks, and those in narrow ones:
    // a block first takes, in bulk, the terms of the columns before it
    // (before the wide block, then before the narrow one within it); then its
    // columns are finished one k at a time, each dividing out and feeding the
    // later columns of its narrow block. Every entry keeps its order of
    // terms, and diagonal steps are taken in ascending order, so the first
    // one that fails is still the first in row order. The bulk terms also
    // reach below the diagonal of their block, in Lᵀ's rows: L's places there,
    // which nothing reads before they get their final values.
    // Narrow blocks are narrow because their columns are finished one at a
    // time, each feeding the rest of its block by whole rows: that work grows
    // with the square of the width, the bulk terms only linearly.
    constexpr std::size_t kWide = 128, kNarrow = 8;
    // Finishes the columns of the wide block [w0, w1), which has all the
    // terms of the columns before it.
    const auto finish_block = [&](std::size_t w0, std::size_t w1, bool on_caller) {
        for (std::size_t j0 = w0; j0 < w1; j0 += kNarrow) {
            const std::size_t j1 = std::min(w1, j0 + kNarrow);
            subtract_products(Lt + j0 * n + j0, n, L + j0 * n + w0, n, Lt + w0 * n + j0, n, j1 - j0, n - j0, j0 - w0,
                              on_caller);
            for (std::size_t k = j0; k < j1; ++k) {
                T *column = Lt + k * n;
                const T s = column[k];
                if (s <= T(0)) throw std::runtime_error("cholesky: not positive-definite");
                column[k] = diagonal_root(s);
                divide_row(column + k + 1, column[k], n - k - 1);
                for (std::size_t j = k + 1; j < j1; ++j) sub_scaled(Lt + j * n + j, column + j, column[j], n - j);
            }
            // L's columns of this block, from the final rows of Lᵀ.
            for (std::size_t i = j0; i < n; ++i)
                for (std::size_t k = j0; k < std::min(j1, i + 1); ++k) L[i * n + k] = Lt[k * n + i];
        }
    };
    // Each wide block takes the terms of the columns before the previous
    // block while that block is being finished: its columns are finished on
    // one thread while the others share that update in blocks of columns.
    // The two touch different entries (the update reads only columns already
    // final), and splitting an entry's terms at a block boundary keeps their
    // order. The previous block's own terms follow once it is final.
    // Nothing overlaps the first block's columns, so from three wide blocks
    // on it is half as wide.
    const std::size_t first = std::min(n, n >= 3 * kWide ? kWide / 2 : kWide);
    for (std::size_t p = 0, w0 = 0, w1 = first; w0 < n; p = w0, w0 = w1, w1 = std::min(n, w1 + kWide)) {
        const std::size_t w2 = std::min(n, w1 + kWide);
        subtract_products(Lt + w0 * n + w0, n, L + w0 * n + p, n, Lt + p * n + w0, n, w1 - w0, n - w0, w0 - p);
        const std::size_t ahead = w1 < n ? (w2 - w1) * (n - w1) * w0 : 0;
        const std::size_t helpers = ahead ? detail::helpers_for(ahead, kParallelProductWork) : 0;
        const std::size_t block = detail::look_ahead_block(n - w1, helpers);
        const std::size_t blocks = ahead ? ceil_div(n - w1, block) : 0;
        const bool on_caller = helpers > 0;
        share_chunks(1 + blocks, helpers, [&](std::size_t chunk, std::size_t) {
            if (chunk == 0) return finish_block(w0, w1, on_caller);
            const std::size_t c0 = w1 + (chunk - 1) * block, c1 = std::min(n, c0 + block);
            subtract_products(Lt + w1 * n + c0, n, L + w1 * n, n, Lt + c0, n, w2 - w1, c1 - c0, w0, on_caller);
        });
    }
    detail::share_row_bands(n, copy_helpers, [&](std::size_t r0, std::size_t r1) {
        for (std::size_t i = r0; i < r1; ++i) std::fill(L + i * n + i + 1, L + (i + 1) * n, T(0));
    });
    return out;
}

}  // namespace morvane
