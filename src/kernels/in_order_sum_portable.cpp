// The in-order sum for every processor, on 16-byte vectors (the baseline
// register width on x86-64).

#include <cstddef>

#include "in_order_sum_lanes.h"
#include "in_order_sum_units.h"

namespace morvane::kernels::portable {

MORVANE_IN_ORDER_SUM_UNIT(16)

}  // namespace morvane::kernels::portable
