// The dispatching entries of the row kernels: the units of the active kernel
// table. The eliminations call these once per row; the table is chosen once,
// so each call is one indirect call.

#include "morvane/kernels/rows.h"

#include "morvane/kernels/table.h"
#include "row_units.h"

namespace morvane::kernels {

template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept {
    active_kernels().rows.of<T>().sub_scaled(dst, src, m, n);
}

template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept {
    active_kernels().rows.of<T>().divide_row(dst, d, n);
}

template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    if (rows == 0 || cols == 0 || depth == 0) return;
    active_kernels().rows.of<T>().subtract_products(C, ldc, A, lda, B, ldb, rows, cols, depth);
}

template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept {
    active_kernels().rows.of<T>().project_out(x, G, m, r);
}

MORVANE_ROWS_INSTANTIATE(float)
MORVANE_ROWS_INSTANTIATE(double)

}  // namespace morvane::kernels
