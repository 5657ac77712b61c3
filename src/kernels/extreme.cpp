// The dispatching entry of the extreme scan: the unit of active_isa().

#include <cstddef>
#include <cstdint>

#include "extreme_units.h"
#include "morvane/kernels/extreme.h"
#include "morvane/kernels/isa.h"

namespace morvane::kernels {

template <class T>
T first_extreme(const T *data, std::size_t n, Extreme which) noexcept {
#if defined(__x86_64__)
    if (active_isa() >= Isa::Avx2) return avx2::first_extreme(data, n, which);
#endif
    return portable::first_extreme(data, n, which);
}

template std::int32_t first_extreme(const std::int32_t *, std::size_t, Extreme) noexcept;
template std::int64_t first_extreme(const std::int64_t *, std::size_t, Extreme) noexcept;
template float first_extreme(const float *, std::size_t, Extreme) noexcept;
template double first_extreme(const double *, std::size_t, Extreme) noexcept;

}  // namespace morvane::kernels
