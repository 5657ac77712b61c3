// The dispatching entry of the in-order sum: the unit of the active kernel
// table.

#include <cstddef>

#include "morvane/kernels/in_order_sum.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

template <class T>
std::size_t in_order_sum_prefix(const T *data, std::size_t n, double &acc) noexcept {
    return active_kernels().in_order_sum.of<T>().in_order_sum_prefix(data, n, acc);
}

template std::size_t in_order_sum_prefix(const float *, std::size_t, double &) noexcept;
template std::size_t in_order_sum_prefix(const double *, std::size_t, double &) noexcept;

}  // namespace morvane::kernels
