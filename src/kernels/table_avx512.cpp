// The kernel table of AVX-512F: its own units for the products, the packed
// update, the sparse rows, the rotations and the transpose; the AVX2 units, which it can
// run too, for the families that have no wider one. Compiled for the
// baseline like the tables of every instruction set (see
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

const KernelTable &avx512_kernels() noexcept {
    static const KernelTable table{
        Isa::Avx512,
        MORVANE_FOUR_TYPES(avx2, elementwise_kernels),
        MORVANE_FOUR_TYPES(avx2, extreme_kernels),
        MORVANE_FLOAT_TYPES(avx2, in_order_sum_kernels),
        MORVANE_FOUR_TYPES(avx512, sparse_row_kernels),
        MORVANE_FOUR_TYPES(avx512, product_kernels),
        MORVANE_FLOAT_TYPES(avx2, row_kernels),
        MORVANE_FLOAT_TYPES(avx512, elimination_update_unit),
        avx512::rotation_kernels(),
        MORVANE_WIDTHS(avx512, transpose_kernels),
    };
    return table;
}

}  // namespace morvane::kernels

#endif  // __x86_64__
