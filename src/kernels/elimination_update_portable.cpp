// The packed update for every processor, on the baseline 16-byte vectors
// (SSE2 on x86-64, NEON on aarch64), which the compiler lowers lane by lane
// wherever they do not exist.

#include "elimination_update_tiles.h"
#include "elimination_update_units.h"

namespace morvane::kernels::portable {

using TilesF = EliminationUpdateTiles<16, 4, 2, float>;
using TilesD = EliminationUpdateTiles<16, 4, 2, double>;
MORVANE_ELIMINATION_UPDATE_UNIT(TilesF, TilesD)

}  // namespace morvane::kernels::portable
