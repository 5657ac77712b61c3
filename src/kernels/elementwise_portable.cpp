// The elementwise row loop for every processor.

#include <cstddef>
#include <cstdint>

#include "combine_row.h"
#include "elementwise_units.h"

namespace morvane::kernels::portable {

template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept {
    combine_row_loop<Op, T, R>(a, sa, b, sb, out, n);
}

MORVANE_FOR_EACH_COMBINATION(MORVANE_DECLARE_COMBINE_ROW)

}  // namespace morvane::kernels::portable
