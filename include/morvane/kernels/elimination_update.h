#pragma once
// The elimination update C <- C - A*B for large blocks: A and B are packed
// into the panels of register tiles, and blocks of C are shared out over the
// threads the caller lends. Each element is computed by one thread and gets
// exactly the operations of subtract_products in rows.h (for k ascending, the
// product rounded, then subtracted), so neither the instruction set nor the
// thread count changes a bit.

#include <cstddef>

#include "morvane/kernels/share.h"

namespace morvane::kernels {

/// C[i][j] <- C[i][j] - A[i][k]*B[k][j] for k = 0 ... depth-1 in ascending
/// order, for i < rows and j < cols, on the threads `share` lends. Leading
/// dimensions are row strides in elements; C overlaps neither A nor B.
/// Throws std::bad_alloc when the packing space cannot be had.
template <class T>
void elimination_update(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                        std::size_t rows, std::size_t cols, std::size_t depth, const Share &share);

/// Back substitution against an upper triangular U (n x n, row stride ldu)
/// for X (n x r, row stride ldx): from the last row up, row i loses
/// U[i][k]*X[k] for k = i+1 ... n-1 in ascending order, then is divided by
/// U[i][i]. Blocks of back_substitution_width<T>() columns are shared out over
/// the threads `share` lends. Throws std::bad_alloc.
template <class T>
void back_substitute_packed(const T *U, std::size_t ldu, T *X, std::size_t ldx, std::size_t n, std::size_t r,
                            const Share &share);

/// The columns back_substitute_packed computes together: fewer are padded.
template <class T>
std::size_t back_substitution_width() noexcept;

}  // namespace morvane::kernels
