// The extreme scan for every processor, on 16-byte vectors (the baseline
// register width on x86-64).

#include <cstddef>
#include <cstdint>

#include "extreme_units.h"
#include "first_extreme.h"

namespace morvane::kernels::portable {

MORVANE_FIRST_EXTREME_UNIT(16)

}  // namespace morvane::kernels::portable
