// The elementwise row loop on AVX2. This unit alone is compiled for AVX2 (the
// _avx2 suffix, see cmake/kernel_flags.cmake); only the kernel tables of AVX2
// and wider reach it. Built on x86-64 only.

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
