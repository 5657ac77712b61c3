#pragma once
// C ← C − A·B with a fixed order per element: every C[i][j] loses
// A[i][k]·B[k][j] for k = 0, 1, … in turn, each a separate multiply and
// subtract. That is exactly how an elimination updates an element one pivot
// at a time, so blocked eliminations built on it give the unblocked results
// bit for bit while keeping blocks of C in registers.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "morvane/linalg/scalar_ops.h"
#include "morvane/linalg/simd.h"

namespace morvane {

namespace detail {

/// Rows i0 and i0+1 (or only i0 when `two` is false), columns [j0, j1) of C.
template <class T, bool two>
[[gnu::target("avx2")]] void subtract_products_rows(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B,
                                                    std::size_t ldb, std::size_t j0, std::size_t j1,
                                                    std::size_t depth) noexcept {
    using S = simd::Avx2<T>;
    using V = typename S::V;
    constexpr std::size_t w = S::lanes;
    T *c0 = C, *c1 = C + ldc;
    const T *a0 = A, *a1 = A + lda;
    std::size_t j = j0;
    for (; j + 4 * w <= j1; j += 4 * w) {
        V x0 = S::load(c0 + j), x1 = S::load(c0 + j + w), x2 = S::load(c0 + j + 2 * w), x3 = S::load(c0 + j + 3 * w);
        V y0, y1, y2, y3;
        if constexpr (two)
            y0 = S::load(c1 + j), y1 = S::load(c1 + j + w), y2 = S::load(c1 + j + 2 * w), y3 = S::load(c1 + j + 3 * w);
        for (std::size_t k = 0; k < depth; ++k) {
            const T *b = B + k * ldb + j;
            const V b0 = S::load(b), b1 = S::load(b + w), b2 = S::load(b + 2 * w), b3 = S::load(b + 3 * w);
            const V m0 = S::splat(a0[k]);
            x0 = S::sub(x0, S::mul(m0, b0)), x1 = S::sub(x1, S::mul(m0, b1));
            x2 = S::sub(x2, S::mul(m0, b2)), x3 = S::sub(x3, S::mul(m0, b3));
            if constexpr (two) {
                const V m1 = S::splat(a1[k]);
                y0 = S::sub(y0, S::mul(m1, b0)), y1 = S::sub(y1, S::mul(m1, b1));
                y2 = S::sub(y2, S::mul(m1, b2)), y3 = S::sub(y3, S::mul(m1, b3));
            }
        }
        S::store(c0 + j, x0), S::store(c0 + j + w, x1), S::store(c0 + j + 2 * w, x2), S::store(c0 + j + 3 * w, x3);
        if constexpr (two)
            S::store(c1 + j, y0), S::store(c1 + j + w, y1), S::store(c1 + j + 2 * w, y2),
                S::store(c1 + j + 3 * w, y3);
    }
    for (; j + w <= j1; j += w) {
        V x = S::load(c0 + j), y;
        if constexpr (two) y = S::load(c1 + j);
        for (std::size_t k = 0; k < depth; ++k) {
            const V b = S::load(B + k * ldb + j);
            x = S::sub(x, S::mul(S::splat(a0[k]), b));
            if constexpr (two) y = S::sub(y, S::mul(S::splat(a1[k]), b));
        }
        S::store(c0 + j, x);
        if constexpr (two) S::store(c1 + j, y);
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
[[gnu::target("avx2")]] void subtract_products_avx2(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B,
                                                    std::size_t ldb, std::size_t rows, std::size_t cols,
                                                    std::size_t depth) noexcept {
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
            if (i < rows)
                subtract_products_rows<T, false>(C + i * ldc, ldc, A + i * lda + k0, lda, b, ldb, j0, j1, kd);
        }
    }
}

}  // namespace detail

/// C[i][j] ← C[i][j] − A[i][k]·B[k][j] for k = 0 … depth−1 in ascending order,
/// for i < rows and j < cols. Leading dimensions are row strides in elements;
/// C overlaps neither A nor B.
template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    if (rows == 0 || cols == 0 || depth == 0) return;
    if constexpr (std::is_floating_point_v<T>) {
        if (simd::avx2_usable()) return detail::subtract_products_avx2(C, ldc, A, lda, B, ldb, rows, cols, depth);
    }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t k = 0; k < depth; ++k) {
            const T a = A[i * lda + k];
            T *c = C + i * ldc;
            const T *b = B + k * ldb;
            for (std::size_t j = 0; j < cols; ++j) c[j] = sub_product(c[j], a, b[j]);
        }
}

}  // namespace morvane
