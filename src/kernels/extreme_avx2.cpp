// The extreme scan on 32-byte AVX2 vectors. This unit alone is compiled with
// -mavx2 (see cmake/kernel_flags.cmake); the dispatching entry calls it only
// where active_isa() is Isa::Avx2 or wider. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstddef>
#include <cstdint>

#include "extreme_units.h"
#include "first_extreme.h"

namespace morvane::kernels::avx2 {

MORVANE_FIRST_EXTREME_UNIT(32)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
