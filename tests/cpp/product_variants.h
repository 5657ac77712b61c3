#pragma once
// What the product tests run over: the element types and the kernel variants
// this processor supports.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "morvane/kernels/gemm.h"
#include "morvane/parallel.h"
#include "usable_isas.h"

using ProductElementTypes = ::testing::Types<float, double, std::int32_t, std::int64_t>;

/// A product on the calling thread alone, or lent the pool's threads as the
/// arrays' products are (`work`: multiply-adds of a product, elements of A
/// for a matrix-vector product).
enum class Threads { Caller, Pool };

inline morvane::kernels::Share product_share(Threads threads, std::size_t work) {
    if (threads == Threads::Caller) return {};
    return morvane::share_for(work, morvane::kParallelProductWork);
}
inline morvane::kernels::Share matvec_share(Threads threads, std::size_t work) {
    if (threads == Threads::Caller) return {};
    return morvane::share_for(work, morvane::kParallelMatvecWork);
}
