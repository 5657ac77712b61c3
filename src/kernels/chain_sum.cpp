// The dispatching entry of the in-order sum: the unit of the active kernel
// table.

#include <cstddef>

#include "morvane/kernels/chain_sum.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

template <class T>
std::size_t chain_sum_prefix(const T *data, std::size_t n, double &acc) noexcept {
    return active_kernels().chain_sum.of<T>().chain_sum_prefix(data, n, acc);
}

template std::size_t chain_sum_prefix(const float *, std::size_t, double &) noexcept;
template std::size_t chain_sum_prefix(const double *, std::size_t, double &) noexcept;

}  // namespace morvane::kernels
