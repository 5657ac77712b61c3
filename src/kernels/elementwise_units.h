#pragma once
// What each instruction-set unit of the elementwise kernel provides to its
// dispatching entry (elementwise.cpp).

#include <cstddef>

#include "morvane/kernels/elementwise.h"

namespace morvane::kernels {

/// Every processor (elementwise_portable.cpp).
namespace portable {
template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept;
}

#if defined(__x86_64__)
/// AVX2 (elementwise_avx2.cpp): the baseline instruction set cannot narrow
/// comparison results to bytes in vectors.
namespace avx2 {
template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept;
}
#endif

}  // namespace morvane::kernels
