// The transpose for every processor, on 16-byte registers (SSE2 on x86-64,
// NEON on AArch64, pairs of scalars elsewhere).

#include <cstdint>

#include "transpose_tiles.h"
#include "transpose_units.h"

namespace morvane::kernels::portable {

MORVANE_TRANSPOSE_UNIT(16)

}  // namespace morvane::kernels::portable
