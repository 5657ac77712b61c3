#pragma once
// What each instruction-set unit of the extreme scan provides to its
// dispatching entry (extreme.cpp).

#include <cstddef>

#include "morvane/kernels/extreme.h"

namespace morvane::kernels {

/// Every processor, on 16-byte vectors (extreme_portable.cpp).
namespace portable {
template <class T>
T first_extreme(const T *data, std::size_t n, Extreme which) noexcept;
}

#if defined(__x86_64__)
/// AVX2, on 32-byte vectors (extreme_avx2.cpp).
namespace avx2 {
template <class T>
T first_extreme(const T *data, std::size_t n, Extreme which) noexcept;
}
#endif

}  // namespace morvane::kernels
