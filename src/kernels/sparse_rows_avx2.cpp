// The sparse-rows kernel on 32-byte AVX2 vectors. This unit alone is compiled
// for AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); only the AVX2
// kernel table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "sparse_row_lanes.h"
#include "sparse_rows_units.h"

namespace morvane::kernels::avx2 {

MORVANE_SPARSE_ROWS_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
