// The kernel table of AVX2 with FMA: every family has an AVX2 unit. Compiled
// for the baseline like the tables of every instruction set (see
// cmake/kernel_flags.cmake); built on x86-64 only.

#if defined(__x86_64__)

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

const KernelTable &avx2_kernels() noexcept {
    static const KernelTable table{
        Isa::Avx2,
        MORVANE_FOUR_TYPES(avx2, elementwise_kernels),
        MORVANE_FOUR_TYPES(avx2, extreme_kernels),
        MORVANE_FLOAT_TYPES(avx2, in_order_sum_kernels),
        MORVANE_FOUR_TYPES(avx2, sparse_row_kernels),
        MORVANE_FOUR_TYPES(avx2, product_kernels),
        MORVANE_FLOAT_TYPES(avx2, row_kernels),
        MORVANE_FLOAT_TYPES(avx2, elimination_update_unit),
        avx2::rotation_kernels(),
        MORVANE_WIDTHS(avx2, transpose_kernels),
    };
    return table;
}

}  // namespace morvane::kernels

#endif  // __x86_64__
