// The in-order sum on 32-byte AVX2 vectors. This unit alone is compiled for
// AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); its tests of
// exactness rely on every addition being rounded on its own, which holds
// because the build never contracts a multiply and an add. Only the kernel
// tables of AVX2 and wider reach it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>

#include "in_order_sum_lanes.h"
#include "in_order_sum_units.h"

namespace morvane::kernels::avx2 {

MORVANE_IN_ORDER_SUM_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
