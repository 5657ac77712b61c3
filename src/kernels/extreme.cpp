// The dispatching entry of the extreme scan: the unit of the active kernel
// table.

#include <cstddef>
#include <cstdint>

#include "morvane/kernels/extreme.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

template <class T>
T first_extreme(const T *data, std::size_t n, Extreme which) noexcept {
    return active_kernels().extreme.of<T>().first_extreme(data, n, which);
}

template std::int32_t first_extreme(const std::int32_t *, std::size_t, Extreme) noexcept;
template std::int64_t first_extreme(const std::int64_t *, std::size_t, Extreme) noexcept;
template float first_extreme(const float *, std::size_t, Extreme) noexcept;
template double first_extreme(const double *, std::size_t, Extreme) noexcept;

}  // namespace morvane::kernels
