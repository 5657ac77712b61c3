// The sparse-rows kernel on 64-byte AVX-512F vectors. This unit alone is
// compiled with -mavx512f (see cmake/kernel_flags.cmake); the dispatching
// entry calls it only where active_isa() is Isa::Avx512. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "sparse_row_lanes.h"
#include "sparse_rows_units.h"

namespace morvane::kernels::avx512 {

MORVANE_SPARSE_ROWS_UNIT(64)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
