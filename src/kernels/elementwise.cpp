// The dispatching entry of the elementwise kernel: the unit of the active
// kernel table.

#include <cstddef>
#include <cstdint>

#include "combine_row.h"
#include "morvane/kernels/elementwise.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept {
    active_kernels().elementwise.of<T>().template row<Op>()(a, sa, b, sb, out, n);
}

MORVANE_FOR_EACH_COMBINATION(MORVANE_DECLARE_COMBINE_ROW)

}  // namespace morvane::kernels
