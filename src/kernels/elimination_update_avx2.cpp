// The packed update on 256-bit AVX2 registers. This unit alone is compiled for
// AVX2 (the _avx2 suffix, see cmake/kernel_flags.cmake); the build never
// contracts a multiply and an add, so each product is rounded before its
// subtraction. 6 x 2 accumulators leave room in the 16 registers for a row of
// B, a broadcast and a product. Only the AVX2 kernel table reaches it. Built
// on x86-64 only.

#if defined(__x86_64__)

#include "elimination_update_tiles.h"
#include "elimination_update_units.h"

namespace morvane::kernels::avx2 {

using TilesF = EliminationUpdateTiles<32, 6, 2, float>;
using TilesD = EliminationUpdateTiles<32, 6, 2, double>;
MORVANE_ELIMINATION_UPDATE_UNIT(TilesF, TilesD)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
