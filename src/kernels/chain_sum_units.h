#pragma once
// What each instruction-set unit of the in-order sum provides to its
// dispatching entry (chain_sum.cpp).

#include <cstddef>

namespace morvane::kernels {

/// Every processor, on 16-byte vectors (chain_sum_portable.cpp).
namespace portable {
template <class T>
std::size_t chain_sum_prefix(const T *data, std::size_t n, double &acc) noexcept;
}

#if defined(__x86_64__)
/// AVX2, on 32-byte vectors (chain_sum_avx2.cpp).
namespace avx2 {
template <class T>
std::size_t chain_sum_prefix(const T *data, std::size_t n, double &acc) noexcept;
}
#endif

}  // namespace morvane::kernels
