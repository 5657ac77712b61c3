// The transpose on 256-bit AVX2 registers. This unit alone is compiled for
// AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); only the AVX2 kernel
// table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstdint>

#include "transpose_tiles.h"
#include "transpose_units.h"

namespace morvane::kernels::avx2 {

MORVANE_TRANSPOSE_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
