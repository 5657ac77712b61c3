#pragma once
// What each instruction-set unit of the elementwise kernel provides to the
// kernel tables (table_<isa>.cpp).

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/kernels/elementwise.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

/// The row loop of a unit and its entries in the table, in the namespace
/// where it stands.
#define MORVANE_ELEMENTWISE_UNIT_ENTRIES                                                                         \
    template <ElementwiseOp Op, class T, class R>                                                                \
    void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept;    \
    template <class T>                                                                                           \
    ElementwiseKernels<T> elementwise_kernels() noexcept {                                                       \
        ElementwiseKernels<T> k{                                                                                 \
            &combine_row<ElementwiseOp::Add, T, T>,           &combine_row<ElementwiseOp::Sub, T, T>,            \
            &combine_row<ElementwiseOp::Mul, T, T>,           nullptr,                                           \
            &combine_row<ElementwiseOp::Eq, T, std::uint8_t>, &combine_row<ElementwiseOp::Ne, T, std::uint8_t>}; \
        if constexpr (std::is_floating_point_v<T>) k.true_divide = &combine_row<ElementwiseOp::TrueDiv, T, T>;   \
        return k;                                                                                                \
    }

/// Every processor (elementwise_portable.cpp).
namespace portable {
MORVANE_ELEMENTWISE_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2 (elementwise_avx2.cpp): the baseline instruction set cannot narrow
/// comparison results to bytes in vectors.
namespace avx2 {
MORVANE_ELEMENTWISE_UNIT_ENTRIES
}
#endif

#undef MORVANE_ELEMENTWISE_UNIT_ENTRIES

}  // namespace morvane::kernels
