#pragma once
// Row kernels of the eliminations (LU, Cholesky, rank) and of QR, for float
// and double. Every lane computes exactly the
// scalar expression, multiplies and subtractions separate, so each
// instruction set gives the same bits; only the speed differs. Each entry
// runs the kernel of the active kernel table (table.h).

#include <cstddef>

namespace morvane::kernels {

/// dst[c] <- dst[c] - m*src[c] for c < n. dst and src do not overlap.
template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept;

/// dst[c] <- dst[c] / d for c < n.
template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept;

/// C[i][j] <- C[i][j] - A[i][k]*B[k][j] for k = 0 ... depth-1 in ascending
/// order, for i < rows and j < cols; leading dimensions are row strides in
/// elements, and C overlaps neither A nor B.
template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept;

/// Columns that QR orthogonalises together: one cache line per row.
template <class T>
inline constexpr std::size_t kQrGroup = 64 / sizeof(T);

/// r[b] = sum over k of x[k]*G[k][b] (k ascending, from zero) for the
/// kQrGroup<T> columns of G (m rows, stored row by row), then G[k][b] <-
/// G[k][b] - r[b]*x[k]: one Gram-Schmidt step of each column against x.
template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept;

}  // namespace morvane::kernels
