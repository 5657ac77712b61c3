// The dispatching entry of the elementwise kernel: the unit of active_isa().

#include <cstddef>
#include <cstdint>

#include "combine_row.h"
#include "elementwise_units.h"
#include "morvane/kernels/elementwise.h"
#include "morvane/kernels/isa.h"

namespace morvane::kernels {

template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept {
#if defined(__x86_64__)
    if (active_isa() >= Isa::Avx2) return avx2::combine_row<Op, T, R>(a, sa, b, sb, out, n);
#endif
    portable::combine_row<Op, T, R>(a, sa, b, sb, out, n);
}

MORVANE_FOR_EACH_COMBINATION(MORVANE_DECLARE_COMBINE_ROW)

}  // namespace morvane::kernels
