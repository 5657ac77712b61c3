#pragma once
// Matrix-vector product with one register lane per row of A, so that each
// row's sum still adds its products in ascending column order while a whole
// register of rows advances together. A W x W block of A (W rows, W columns)
// is loaded row by row and transposed in registers; column q of the block
// then updates all W row sums at once. The product is rounded before it is
// added, as in the scalar row sum.
//
// Like lanes.h, for the instruction-set units only.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "lanes.h"

namespace morvane::kernels {
namespace {

template <std::size_t Bytes>
struct LaneIndex;
template <>
struct LaneIndex<4> {
    using type = std::int32_t;
};
template <>
struct LaneIndex<8> {
    using type = std::int64_t;
};

template <class Isa, class T>
struct RowMatvec {
    using L = Lanes<Isa, T>;
    using reg = typename L::reg;
    static constexpr std::size_t W = L::count;
    typedef typename LaneIndex<sizeof(T)>::type index __attribute__((vector_size(Isa::bytes)));

    /// Shuffle control of one transpose stage: rows i and i+h (bit h of i
    /// clear) exchange the lanes whose bit h differs from the row's, so after
    /// the stages for every h the bits of row and lane have traded places.
    template <std::size_t h, bool upper, std::size_t... l>
    static constexpr index stage_mask(std::index_sequence<l...>) {
        if constexpr (upper) return index{static_cast<typename LaneIndex<sizeof(T)>::type>((l & h) ? W + l : l + h)...};
        else return index{static_cast<typename LaneIndex<sizeof(T)>::type>((l & h) ? W + l - h : l)...};
    }

    template <std::size_t h>
    static void transpose_stage(reg (&r)[W]) {
        constexpr index lower = stage_mask<h, false>(std::make_index_sequence<W>{});
        constexpr index upper = stage_mask<h, true>(std::make_index_sequence<W>{});
#pragma GCC unroll 16
        for (std::size_t i = 0; i < W; ++i) {
            if (i & h) continue;
            const reg lo = __builtin_shuffle(r[i], r[i + h], lower);
            const reg hi = __builtin_shuffle(r[i], r[i + h], upper);
            r[i] = lo;
            r[i + h] = hi;
        }
        if constexpr (h > 1) transpose_stage<h / 2>(r);
    }

    /// Rows [0, W*Blocks) of A: y[i] += sum over j of A[i][j]*x[j], in order.
    template <std::size_t Blocks>
    static void row_group(const T *A, std::size_t lda, const T *x, T *y, std::size_t k) {
        reg acc[Blocks];
#pragma GCC unroll 4
        for (std::size_t b = 0; b < Blocks; ++b) acc[b] = L::load(y + b * W);
        std::size_t j = 0;
        for (; j + W <= k; j += W) {
#pragma GCC unroll 4
            for (std::size_t b = 0; b < Blocks; ++b) {
                reg r[W];
#pragma GCC unroll 16
                for (std::size_t q = 0; q < W; ++q) r[q] = L::load(A + (b * W + q) * lda + j);
                transpose_stage<W / 2>(r);
#pragma GCC unroll 16
                for (std::size_t q = 0; q < W; ++q) acc[b] = L::mul_add(r[q], L::splat(x[j + q]), acc[b]);
            }
        }
        for (; j < k; ++j) {
            const reg xj = L::splat(x[j]);
            for (std::size_t b = 0; b < Blocks; ++b) {
                reg column;
                for (std::size_t q = 0; q < W; ++q) column[q] = A[(b * W + q) * lda + j];
                acc[b] = L::mul_add(column, xj, acc[b]);
            }
        }
#pragma GCC unroll 4
        for (std::size_t b = 0; b < Blocks; ++b) L::store(y + b * W, acc[b]);
    }

    /// Two register blocks of rows at a time hide the addition's latency;
    /// a register of 16 rows is one block already.
    static constexpr std::size_t kBlocks = W >= 16 ? 1 : 2;

    static void run(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
        std::size_t i = 0;
        for (; i + kBlocks * W <= m; i += kBlocks * W) row_group<kBlocks>(A + i * lda, lda, x, y + i, k);
        for (; i + W <= m; i += W) row_group<1>(A + i * lda, lda, x, y + i, k);
        for (; i < m; ++i) {
            const T *row = A + i * lda;
            typename L::elem sum = y[i];
            for (std::size_t j = 0; j < k; ++j) {
                const typename L::elem product = static_cast<typename L::elem>(row[j]) * x[j];
                sum = sum + product;
            }
            y[i] = static_cast<T>(sum);
        }
    }
};

}  // namespace
}  // namespace morvane::kernels
