#pragma once
// What each instruction-set unit of the products provides to the kernel
// tables (table_<isa>.cpp), for the element types float, double,
// std::int32_t and std::int64_t: its ProductKernels (table.h), all of which
// run on the calling thread; the dispatching entries (products.cpp) cut work
// into chunks for other threads.

#include <cstdint>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

#define MORVANE_PRODUCT_UNIT_ENTRIES \
    template <class T>               \
    ProductKernels<T> product_kernels() noexcept;

/// Every processor (gemm_portable.cpp): no blocked product.
namespace portable {
MORVANE_PRODUCT_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2 and FMA (gemm_avx2.cpp).
namespace avx2 {
MORVANE_PRODUCT_UNIT_ENTRIES
}

/// AVX-512F (gemm_avx512.cpp).
namespace avx512 {
MORVANE_PRODUCT_UNIT_ENTRIES
}
#endif

#undef MORVANE_PRODUCT_UNIT_ENTRIES

}  // namespace morvane::kernels

/// Instantiates, in the namespace where it stands, the unit's
/// product_kernels<T>() for every element type.
#define MORVANE_PRODUCT_KERNELS_INSTANTIATE                                         \
    template ProductKernels<float> product_kernels<float>() noexcept;               \
    template ProductKernels<double> product_kernels<double>() noexcept;             \
    template ProductKernels<std::int32_t> product_kernels<std::int32_t>() noexcept; \
    template ProductKernels<std::int64_t> product_kernels<std::int64_t>() noexcept;
