// The in-order sum for every processor, on 16-byte vectors (the baseline
// register width on x86-64).

#include <cstddef>

#include "chain_sum_lanes.h"
#include "chain_sum_units.h"

namespace morvane::kernels::portable {

MORVANE_CHAIN_SUM_UNIT(16)

}  // namespace morvane::kernels::portable
