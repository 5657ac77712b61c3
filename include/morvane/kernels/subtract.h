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
void subtract_products_packed(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                              std::size_t rows, std::size_t cols, std::size_t depth, const Share &share);

}  // namespace morvane::kernels
