// The dispatching entry of the sparse-rows kernel: the unit of the active
// kernel table.

#include <cstddef>
#include <cstdint>

#include "morvane/kernels/sparse_rows.h"
#include "morvane/kernels/table.h"
#include "sparse_rows_units.h"

namespace morvane::kernels {

template <class T, class I>
void sparse_rows_times_dense(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows,
                             const T *dense, std::size_t n, T *out) noexcept {
    active_kernels().sparse_rows.of<T>().template times_dense<I>()(ptr, index, values, rows, dense, n, out);
}

MORVANE_SPARSE_ROWS_INSTANTIATE

}  // namespace morvane::kernels
