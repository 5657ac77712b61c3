// The kernel table of every processor: the portable units.

#include <cstdint>

#include "elementwise_units.h"
#include "extreme_units.h"
#include "gemm_units.h"
#include "in_order_sum_units.h"
#include "rotation_units.h"
#include "row_units.h"
#include "sparse_rows_units.h"
#include "elimination_update_units.h"
#include "tables.h"
#include "transpose_units.h"

namespace morvane::kernels {

// Serves as the fallback of table_of(): off x86-64 it answers every request, and on x86-64 the
// ones for neither AVX2 nor AVX-512.
const KernelTable &portable_kernels() noexcept {
    // Initialised once, even when threads race to the first call. Entries match members by
    // position, so their order must stay that of the AVX2 and AVX-512 tables.
    static const KernelTable table{
        Isa::Portable,
        MORVANE_FOUR_TYPES(portable, elementwise_kernels),
        MORVANE_FOUR_TYPES(portable, extreme_kernels),
        MORVANE_FLOAT_TYPES(portable, in_order_sum_kernels),
        MORVANE_FOUR_TYPES(portable, sparse_row_kernels),
        MORVANE_FOUR_TYPES(portable, product_kernels),
        MORVANE_FLOAT_TYPES(portable, row_kernels),
        MORVANE_FLOAT_TYPES(portable, elimination_update_unit),
        portable::rotation_kernels(),
        MORVANE_WIDTHS(portable, transpose_kernels),
    };
    // The static outlives the call, so active_kernels() can keep this reference.
    return table;
}

}  // namespace morvane::kernels
