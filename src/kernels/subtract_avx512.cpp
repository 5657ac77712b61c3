// The packed update on 512-bit AVX-512F registers. This unit alone is compiled
// with -mavx512f and without FMA (see cmake/kernel_flags.cmake): each product
// is rounded before its subtraction. 12 x 2 accumulators of the 32 registers
// leave room for a row of B, broadcasts and products. Built on x86-64 only.

#if defined(__x86_64__)

#include "subtract_tiles.h"
#include "subtract_units.h"

namespace morvane::kernels::avx512 {

using TilesF = SubtractTiles<64, 12, 2, float>;
using TilesD = SubtractTiles<64, 12, 2, double>;
MORVANE_SUBTRACT_UNIT(TilesF, TilesD)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
