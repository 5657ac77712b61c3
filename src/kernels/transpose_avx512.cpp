// The transpose on 512-bit AVX-512F registers. This unit alone is compiled
// for AVX-512F (the _avx512 suffix, see cmake/kernel_flags.cmake); only the
// AVX-512 kernel table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstdint>

#include "transpose_tiles.h"
#include "transpose_units.h"

namespace morvane::kernels::avx512 {

MORVANE_TRANSPOSE_UNIT(64)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
