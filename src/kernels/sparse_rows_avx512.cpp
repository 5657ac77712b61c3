// The sparse-rows kernel on 64-byte AVX-512F vectors. This unit alone is
// compiled for AVX-512F (the _avx512 suffix, see cmake/kernel_flags.cmake);
// only the AVX-512 kernel table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "sparse_row_lanes.h"
#include "sparse_rows_units.h"

namespace morvane::kernels::avx512 {

MORVANE_SPARSE_ROWS_UNIT(64)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
