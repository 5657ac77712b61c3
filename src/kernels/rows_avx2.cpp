// The row kernels on 256-bit AVX2 registers. This unit alone is compiled for
// AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); the build never
// contracts a multiply and an add, so every lane computes exactly the scalar
// expression, multiplies and subtractions separate. Only the kernel tables of
// AVX2 and wider reach it. Built on x86-64 only.

#if defined(__x86_64__)

#include <algorithm>
#include <cstddef>

#include "lanes.h"
#include "morvane/kernels/rows.h"
#include "row_units.h"

namespace morvane::kernels::avx2 {
namespace {

/// The AVX2 lanes of T.
template <class T>
using Avx2 = Lanes<Avx2Registers, T>;

template <class T>
void sub_scaled_avx2(T *__restrict dst, const T *__restrict src, T m, std::size_t n) noexcept {
    using S = Avx2<T>;
    constexpr std::size_t w = S::count;
    const auto vm = S::splat(m);
    std::size_t c = 0;
    for (; c + 2 * w <= n; c += 2 * w) {
        auto a = S::sub(S::loadu(dst + c), S::mul(vm, S::loadu(src + c)));
        auto b = S::sub(S::loadu(dst + c + w), S::mul(vm, S::loadu(src + c + w)));
        S::storeu(dst + c, a);
        S::storeu(dst + c + w, b);
    }
    for (; c < n; ++c) dst[c] = dst[c] - m * src[c];
}

template <class T>
void divide_avx2(T *dst, T d, std::size_t n) noexcept {
    using S = Avx2<T>;
    const auto vd = S::splat(d);
    std::size_t c = 0;
    for (; c + S::count <= n; c += S::count) S::storeu(dst + c, S::div(S::loadu(dst + c), vd));
    for (; c < n; ++c) dst[c] = dst[c] / d;
}

/// Rows i0 and i0+1 (or only i0 when `two` is false), columns [j0, j1) of C.
template <class T, bool two>
void subtract_products_rows(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                            std::size_t j0, std::size_t j1, std::size_t depth) noexcept {
    using S = Avx2<T>;
    using V = typename S::reg;
    constexpr std::size_t w = S::count;
    T *c0 = C, *c1 = C + ldc;
    const T *a0 = A, *a1 = A + lda;
    std::size_t j = j0;
    for (; j + 4 * w <= j1; j += 4 * w) {
        V x0 = S::loadu(c0 + j), x1 = S::loadu(c0 + j + w), x2 = S::loadu(c0 + j + 2 * w),
          x3 = S::loadu(c0 + j + 3 * w);
        V y0, y1, y2, y3;
        if constexpr (two)
            y0 = S::loadu(c1 + j), y1 = S::loadu(c1 + j + w), y2 = S::loadu(c1 + j + 2 * w),
            y3 = S::loadu(c1 + j + 3 * w);
        for (std::size_t k = 0; k < depth; ++k) {
            const T *b = B + k * ldb + j;
            const V b0 = S::loadu(b), b1 = S::loadu(b + w), b2 = S::loadu(b + 2 * w), b3 = S::loadu(b + 3 * w);
            const V m0 = S::splat(a0[k]);
            x0 = S::sub(x0, S::mul(m0, b0)), x1 = S::sub(x1, S::mul(m0, b1));
            x2 = S::sub(x2, S::mul(m0, b2)), x3 = S::sub(x3, S::mul(m0, b3));
            if constexpr (two) {
                const V m1 = S::splat(a1[k]);
                y0 = S::sub(y0, S::mul(m1, b0)), y1 = S::sub(y1, S::mul(m1, b1));
                y2 = S::sub(y2, S::mul(m1, b2)), y3 = S::sub(y3, S::mul(m1, b3));
            }
        }
        S::storeu(c0 + j, x0), S::storeu(c0 + j + w, x1), S::storeu(c0 + j + 2 * w, x2), S::storeu(c0 + j + 3 * w, x3);
        if constexpr (two)
            S::storeu(c1 + j, y0), S::storeu(c1 + j + w, y1), S::storeu(c1 + j + 2 * w, y2),
                S::storeu(c1 + j + 3 * w, y3);
    }
    for (; j + w <= j1; j += w) {
        V x = S::loadu(c0 + j), y;
        if constexpr (two) y = S::loadu(c1 + j);
        for (std::size_t k = 0; k < depth; ++k) {
            const V b = S::loadu(B + k * ldb + j);
            x = S::sub(x, S::mul(S::splat(a0[k]), b));
            if constexpr (two) y = S::sub(y, S::mul(S::splat(a1[k]), b));
        }
        S::storeu(c0 + j, x);
        if constexpr (two) S::storeu(c1 + j, y);
    }
    for (; j < j1; ++j) {
        T x = c0[j], y = two ? c1[j] : T(0);
        for (std::size_t k = 0; k < depth; ++k) {
            x = x - a0[k] * B[k * ldb + j];
            if constexpr (two) y = y - a1[k] * B[k * ldb + j];
        }
        c0[j] = x;
        if constexpr (two) c1[j] = y;
    }
}

template <class T>
void subtract_products_avx2(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                            std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    // B goes in blocks of kDepth rows by kWidth columns, small enough to stay
    // in the first-level cache while all rows of C pass over them. The depth
    // blocks are taken in ascending order, so each element still sees its k
    // in order.
    constexpr std::size_t kDepth = 64, kWidth = 32 * 1024 / (kDepth * sizeof(T));
    for (std::size_t k0 = 0; k0 < depth; k0 += kDepth) {
        const std::size_t kd = std::min(depth - k0, kDepth);
        for (std::size_t j0 = 0; j0 < cols; j0 += kWidth) {
            const std::size_t j1 = std::min(cols, j0 + kWidth);
            const T *b = B + k0 * ldb;
            std::size_t i = 0;
            for (; i + 2 <= rows; i += 2)
                subtract_products_rows<T, true>(C + i * ldc, ldc, A + i * lda + k0, lda, b, ldb, j0, j1, kd);
            if (i < rows) subtract_products_rows<T, false>(C + i * ldc, ldc, A + i * lda + k0, lda, b, ldb, j0, j1, kd);
        }
    }
}

template <class T>
void project_out_avx2(const T *x, T *G, std::size_t m, T *r) {
    using S = Avx2<T>;
    using V = typename S::reg;
    constexpr std::size_t w = S::count, count = kQrGroup<T> / S::count;
    V acc[count];
    for (std::size_t v = 0; v < count; ++v) acc[v] = S::zero();
    for (std::size_t k = 0; k < m; ++k) {
        const V xk = S::splat(x[k]);
        for (std::size_t v = 0; v < count; ++v)
            acc[v] = S::add(acc[v], S::mul(xk, S::loadu(G + k * kQrGroup<T> + v * w)));
    }
    for (std::size_t v = 0; v < count; ++v) S::storeu(r + v * w, acc[v]);
    for (std::size_t k = 0; k < m; ++k) {
        const V xk = S::splat(x[k]);
        T *g = G + k * kQrGroup<T>;
        for (std::size_t v = 0; v < count; ++v) S::storeu(g + v * w, S::sub(S::loadu(g + v * w), S::mul(acc[v], xk)));
    }
}

}  // namespace

template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept {
    sub_scaled_avx2(dst, src, m, n);
}

template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept {
    divide_avx2(dst, d, n);
}

template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    subtract_products_avx2(C, ldc, A, lda, B, ldb, rows, cols, depth);
}

template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept {
    project_out_avx2(x, G, m, r);
}

MORVANE_ROWS_INSTANTIATE(float)
MORVANE_ROWS_INSTANTIATE(double)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
