// The extreme scan on 32-byte AVX2 vectors. This unit alone is compiled for
// AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); only the kernel
// tables of AVX2 and wider reach it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "extreme_units.h"
#include "first_extreme.h"

namespace morvane::kernels::avx2 {

MORVANE_FIRST_EXTREME_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
