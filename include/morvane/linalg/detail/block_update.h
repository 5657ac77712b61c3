#pragma once
// C ← C − A·B with a fixed order per element: every C[i][j] loses
// A[i][k]·B[k][j] for k = 0, 1, … in turn, each a separate multiply and
// subtract. That is exactly how an elimination updates an element one pivot
// at a time, so blocked eliminations built on it give the unblocked results
// bit for bit while keeping blocks of C in registers.

#include <cstddef>
#include <type_traits>

#include "morvane/kernels/rows.h"
#include "morvane/kernels/elimination_update.h"
#include "morvane/linalg/detail/scalar_ops.h"
#include "morvane/parallel.h"

namespace morvane {

/// Updates of at least this many products, with enough rows and columns to
/// fill register tiles, go through the packed kernel (and may be shared with
/// the pool); smaller ones would spend more on packing than they save.
inline constexpr std::size_t kPackedUpdateWork = std::size_t(1) << 15;
inline constexpr std::size_t kPackedUpdateExtent = 16;

/// subtract_products for updates too shallow to pay for packing, however
/// wide: on the calling thread, without packing.
template <class T>
void subtract_small_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                             std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    if (rows == 0 || cols == 0 || depth == 0) return;
    if constexpr (std::is_floating_point_v<T>) {
        kernels::subtract_products(C, ldc, A, lda, B, ldb, rows, cols, depth);
    } else {
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t k = 0; k < depth; ++k) {
                const T a = A[i * lda + k];
                T *c = C + i * ldc;
                const T *b = B + k * ldb;
                for (std::size_t j = 0; j < cols; ++j) c[j] = sub_product(c[j], a, b[j]);
            }
    }
}

/// C[i][j] ← C[i][j] − A[i][k]·B[k][j] for k = 0 … depth−1 in ascending order,
/// for i < rows and j < cols. Leading dimensions are row strides in elements;
/// C overlaps neither A nor B. Large floating updates may use the worker pool
/// unless `on_caller` keeps them on the calling thread (and throw
/// std::bad_alloc without packing space).
template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth, bool on_caller = false) {
    if (rows == 0 || cols == 0 || depth == 0) return;
    if constexpr (std::is_floating_point_v<T>) {
        const std::size_t work = rows * cols * depth;
        if (work >= kPackedUpdateWork && rows >= kPackedUpdateExtent && cols >= kPackedUpdateExtent)
            return kernels::elimination_update(C, ldc, A, lda, B, ldb, rows, cols, depth,
                                               on_caller ? kernels::Share{} : share_for(work, kParallelProductWork));
    }
    subtract_small_products(C, ldc, A, lda, B, ldb, rows, cols, depth);
}

}  // namespace morvane
