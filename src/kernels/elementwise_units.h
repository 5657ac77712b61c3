#pragma once
// What each instruction-set unit of the elementwise kernels provides to the
// kernel tables (table_<isa>.cpp): the row kernels of every row of the table
// of operations, for each computation type.

#include <cstdint>

#include "morvane/kernels/elementwise.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

#define MORVANE_ELEMENTWISE_UNIT_ENTRIES \
    template <class T>                   \
    ElementwiseKernels<T> elementwise_kernels() noexcept;

/// Every processor (elementwise_portable.cpp).
namespace portable {
MORVANE_ELEMENTWISE_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2 (elementwise_avx2.cpp): comparisons pack their vector masks into
/// bytes by hand, which the compiler does not do on its own.
namespace avx2 {
MORVANE_ELEMENTWISE_UNIT_ENTRIES
}
#endif

#undef MORVANE_ELEMENTWISE_UNIT_ENTRIES

}  // namespace morvane::kernels

/// The entries of a unit whose row kernel is Kernel<Row, T>::run: every row
/// of the table for the computation type T, null where the row does not
/// compute in T. Stands in the unit's namespace, after Kernel.
#define MORVANE_ELEMENTWISE_UNIT_FILL(Kernel)                                                       \
    namespace {                                                                                     \
    template <class T, class... Rows>                                                               \
    ElementwiseKernels<T> fill(ops::RowList<Rows...>) noexcept {                                    \
        return {{[] {                                                                               \
            if constexpr (ops::computes_in<Rows, T>) return MapRow<Rows, T>(&Kernel<Rows, T>::run); \
            else return MapRow<Rows, T>(nullptr);                                                   \
        }()...}};                                                                                   \
    }                                                                                               \
    }                                                                                               \
    template <class T>                                                                              \
    ElementwiseKernels<T> elementwise_kernels() noexcept {                                          \
        return fill<T>(ops::ElementwiseRows{});                                                     \
    }                                                                                               \
    template ElementwiseKernels<std::int32_t> elementwise_kernels<std::int32_t>() noexcept;         \
    template ElementwiseKernels<std::int64_t> elementwise_kernels<std::int64_t>() noexcept;         \
    template ElementwiseKernels<float> elementwise_kernels<float>() noexcept;                       \
    template ElementwiseKernels<double> elementwise_kernels<double>() noexcept;
