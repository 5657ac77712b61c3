// The sparse-rows kernel on 32-byte AVX2 vectors. This unit alone is compiled
// with -mavx2 (see cmake/kernel_flags.cmake); the dispatching entry calls it
// only where active_isa() is Isa::Avx2. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "sparse_row_lanes.h"
#include "sparse_rows_units.h"

namespace morvane::kernels::avx2 {

MORVANE_SPARSE_ROWS_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
