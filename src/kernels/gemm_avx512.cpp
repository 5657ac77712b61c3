// The vector kernels on 512-bit AVX-512F registers. This unit alone is
// compiled for AVX-512F (the _avx512 suffix, see cmake/kernel_flags.cmake);
// only the AVX-512 kernel table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstdint>
#include <type_traits>

#include "vector_unit.h"

namespace morvane::kernels {
namespace {

struct Avx512 : Avx512Registers {
    // 12 x 2 accumulators of the 32 registers leave room for the B row and
    // the broadcast; the KC x NR panel of B (24 KiB) and the streaming A
    // panel (18 KiB) share L1, the MC x KC block of A (180 KiB) stays in L2.
    template <class T>
    struct Blocking {
        static constexpr std::size_t MR = std::is_floating_point_v<T> ? 12 : 8, NV = 2;
        static constexpr std::size_t MC = 120, KC = 192, NC = 3072;
    };
};

}  // namespace

namespace avx512 {
MORVANE_VECTOR_PRODUCT_UNIT(Avx512)
}  // namespace avx512

}  // namespace morvane::kernels

#endif  // __x86_64__
