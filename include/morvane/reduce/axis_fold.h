#pragma once
// Folding a block of a row-major array along its middle dimension: the
// block is (outer, extent, inner), and each of its outer x inner outputs
// folds the extent elements that lie along it, in index order.

#include <cstddef>

#include "morvane/convert.h"
#include "morvane/dtype.h"

namespace morvane {

/// A row-major block seen around the dimension it is folded along.
struct FoldBlock {
    std::size_t outer = 1, extent = 1, inner = 1;
};

/// How a fold treats its elements (the reduce engine builds one from a
/// reduction's description):
///   using value = T;  using accumulator = A;
///   static constexpr bool has_initial;
///   static A initial();                        // when has_initial
///   static A start(T x, std::size_t pos);      // the first element, otherwise
///   static A combine(A acc, T x, std::size_t pos);
/// where pos is the element's position among those the output folds.
template <class F>
using fold_slot_t = storage_t<typename F::accumulator>;

/// Folds `src` (a block b of stored elements) into `dst` (its outer x inner
/// accumulators). With `first`, the accumulators start here (at the initial
/// value, or at the first element along the extent); otherwise they continue.
/// The element at index k along the extent has position pos0 + k.
///
/// The input is read in storage order: the inner loop runs over contiguous
/// accumulators, four input rows per pass; with no inner dimension, eight
/// accumulators fold side by side instead so that their chains overlap.
template <class F>
void fold_block(fold_slot_t<F> *dst, const storage_t<typename F::value> *src, const FoldBlock &b, bool first,
                std::size_t pos0) {
    using T = typename F::value;
    using A = typename F::accumulator;
    const std::size_t extent = b.extent, inner = b.inner;
    std::size_t k0 = 0;
    if (first) {
        for (std::size_t o = 0; o < b.outer; ++o)
            for (std::size_t j = 0; j < inner; ++j) {
                if constexpr (F::has_initial) dst[o * inner + j] = F::initial();
                else dst[o * inner + j] = F::start(load<T>(src[o * extent * inner + j]), pos0);
            }
        if constexpr (!F::has_initial) k0 = 1;
    }
    if (inner == 1) {
        constexpr std::size_t B = 8;
        std::size_t o = 0;
        for (; o + B <= b.outer; o += B) {
            A acc[B];
            for (std::size_t q = 0; q < B; ++q) acc[q] = load<A>(dst[o + q]);
            for (std::size_t k = k0; k < extent; ++k)
                for (std::size_t q = 0; q < B; ++q)
                    acc[q] = F::combine(acc[q], load<T>(src[(o + q) * extent + k]), pos0 + k);
            for (std::size_t q = 0; q < B; ++q) dst[o + q] = acc[q];
        }
        for (; o < b.outer; ++o) {
            A acc = load<A>(dst[o]);
            for (std::size_t k = k0; k < extent; ++k) acc = F::combine(acc, load<T>(src[o * extent + k]), pos0 + k);
            dst[o] = acc;
        }
        return;
    }
    for (std::size_t o = 0; o < b.outer; ++o) {
        fold_slot_t<F> *row = dst + o * inner;
        const storage_t<T> *in = src + (o * extent + k0) * inner;
        std::size_t k = k0;
        for (; k + 4 <= extent; k += 4, in += 4 * inner)
            for (std::size_t j = 0; j < inner; ++j) {
                A acc = F::combine(load<A>(row[j]), load<T>(in[j]), pos0 + k);
                acc = F::combine(acc, load<T>(in[j + inner]), pos0 + k + 1);
                acc = F::combine(acc, load<T>(in[j + 2 * inner]), pos0 + k + 2);
                row[j] = F::combine(acc, load<T>(in[j + 3 * inner]), pos0 + k + 3);
            }
        for (; k < extent; ++k, in += inner)
            for (std::size_t j = 0; j < inner; ++j) row[j] = F::combine(load<A>(row[j]), load<T>(in[j]), pos0 + k);
    }
}

}  // namespace morvane
