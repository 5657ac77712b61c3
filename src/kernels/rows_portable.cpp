// The row kernels for every processor: the scalar loops, which the compiler
// may vectorise at the baseline width (the build never contracts a multiply
// and an add).

#include <algorithm>
#include <cstddef>

#include "morvane/kernels/rows.h"
#include "row_units.h"

namespace morvane::kernels::portable {

// The __restrict promise means dst and src must not overlap. It is not part of the function's
// type, so this still defines the template declared without it.
template <class T>
void sub_scaled(T *__restrict dst, const T *__restrict src, T m, std::size_t n) noexcept {
    for (std::size_t c = 0; c < n; ++c) dst[c] = dst[c] - m * src[c];
}

template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept {
    // Divides each element instead of multiplying by 1 / d, which would round twice: in double, 49
    // * (1 / 49) falls just short of 1.
    for (std::size_t c = 0; c < n; ++c) dst[c] = dst[c] / d;
}

template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t k = 0; k < depth; ++k) {
            // With k outside j, each element of C takes its products in ascending k, the same
            // order as the AVX2 unit, so rounding agrees.
            const T a = A[i * lda + k];
            T *c = C + i * ldc;
            const T *b = B + k * ldb;
            for (std::size_t j = 0; j < cols; ++j) c[j] = c[j] - a * b[j];
        }
}

template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept {
    constexpr std::size_t B = kQrGroup<T>;
    T acc[B] = {};
    for (std::size_t k = 0; k < m; ++k) {
        const T xk = x[k];
        const T *g = G + k * B;
        for (std::size_t b = 0; b < B; ++b) acc[b] = acc[b] + xk * g[b];
    }
    // Starts only once acc is complete, since it overwrites the G that the sums read. With x =
    // (0.6, 0.8), a column (5, 0) gives acc = 3 and becomes (3.2, -2.4), orthogonal to x; this
    // relies on x having unit length.
    for (std::size_t k = 0; k < m; ++k) {
        const T xk = x[k];
        T *g = G + k * B;
        for (std::size_t b = 0; b < B; ++b) g[b] = g[b] - acc[b] * xk;
    }
    std::copy_n(acc, B, r);
}

MORVANE_ROWS_INSTANTIATE(float)
MORVANE_ROWS_INSTANTIATE(double)

}  // namespace morvane::kernels::portable
