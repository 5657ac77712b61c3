#pragma once
// What each instruction-set unit of the in-order sum provides to the kernel
// tables (table_<isa>.cpp).

#include <cstddef>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

#define MORVANE_IN_ORDER_SUM_UNIT_ENTRIES                                                \
    template <class T>                                                                   \
    std::size_t in_order_sum_prefix(const T *data, std::size_t n, double &acc) noexcept; \
    template <class T>                                                                   \
    InOrderSumKernels<T> in_order_sum_kernels() noexcept {                               \
        return {&in_order_sum_prefix<T>};                                                \
    }

/// Every processor, on 16-byte vectors (in_order_sum_portable.cpp).
namespace portable {
MORVANE_IN_ORDER_SUM_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2, on 32-byte vectors (in_order_sum_avx2.cpp).
namespace avx2 {
MORVANE_IN_ORDER_SUM_UNIT_ENTRIES
}
#endif

#undef MORVANE_IN_ORDER_SUM_UNIT_ENTRIES

}  // namespace morvane::kernels
