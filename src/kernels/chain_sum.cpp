// The dispatching entry of the in-order sum: the unit of active_isa().

#include <cstddef>

#include "chain_sum_units.h"
#include "morvane/kernels/chain_sum.h"
#include "morvane/kernels/isa.h"

namespace morvane::kernels {

template <class T>
std::size_t chain_sum_prefix(const T *data, std::size_t n, double &acc) noexcept {
#if defined(__x86_64__)
    if (active_isa() >= Isa::Avx2) return avx2::chain_sum_prefix(data, n, acc);
#endif
    return portable::chain_sum_prefix(data, n, acc);
}

template std::size_t chain_sum_prefix(const float *, std::size_t, double &) noexcept;
template std::size_t chain_sum_prefix(const double *, std::size_t, double &) noexcept;

}  // namespace morvane::kernels
