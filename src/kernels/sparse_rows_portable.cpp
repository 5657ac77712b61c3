// The sparse-rows kernel for every processor, on 16-byte vectors (the
// baseline register width on x86-64).

#include <cstddef>
#include <cstdint>

#include "sparse_row_lanes.h"
#include "sparse_rows_units.h"

namespace morvane::kernels::portable {

MORVANE_SPARSE_ROWS_UNIT(16)

}  // namespace morvane::kernels::portable
