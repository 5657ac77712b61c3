// The packed update on 512-bit AVX-512F registers. This unit alone is compiled
// for AVX-512F (the _avx512 suffix, see cmake/kernel_flags.cmake); the build
// never contracts a multiply and an add, so each product is rounded before
// its subtraction. 12 x 2 accumulators of the 32 registers leave room for a
// row of B, broadcasts and products. Only the AVX-512 kernel table reaches
// it. Built on x86-64 only.

#if defined(__x86_64__)

#include "elimination_update_tiles.h"
#include "elimination_update_units.h"

namespace morvane::kernels::avx512 {

using TilesF = EliminationUpdateTiles<64, 12, 2, float>;
using TilesD = EliminationUpdateTiles<64, 12, 2, double>;
MORVANE_ELIMINATION_UPDATE_UNIT(TilesF, TilesD)

}  // namespace morvane::kernels::avx512

#endif  // __x86_64__
