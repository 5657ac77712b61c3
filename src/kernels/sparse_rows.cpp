// The dispatching entry of the sparse-rows kernel: the unit of active_isa().

#include <cstddef>
#include <cstdint>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/sparse_rows.h"
#include "sparse_rows_units.h"

namespace morvane::kernels {

template <class T, class I>
void sparse_rows_times_dense(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows,
                             const T *dense, std::size_t n, T *out) noexcept {
#if defined(__x86_64__)
    const Isa isa = active_isa();
    if (isa >= Isa::Avx512) return avx512::sparse_rows_times_dense(ptr, index, values, rows, dense, n, out);
    if (isa >= Isa::Avx2) return avx2::sparse_rows_times_dense(ptr, index, values, rows, dense, n, out);
#endif
    portable::sparse_rows_times_dense(ptr, index, values, rows, dense, n, out);
}

MORVANE_SPARSE_ROWS_INSTANTIATE

}  // namespace morvane::kernels
