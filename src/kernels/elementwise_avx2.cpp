// The elementwise row loop on AVX2. This unit alone is compiled with -mavx2
// (see cmake/kernel_flags.cmake); the dispatching entry calls it only where
// active_isa() is Isa::Avx2 or wider. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "combine_row.h"
#include "elementwise_units.h"

namespace morvane::kernels::avx2 {

template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept {
    combine_row_loop<Op, T, R>(a, sa, b, sb, out, n);
}

MORVANE_FOR_EACH_COMBINATION(MORVANE_DECLARE_COMBINE_ROW)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
