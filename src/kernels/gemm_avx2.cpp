// The vector kernels on 256-bit AVX2 registers with FMA. This unit alone is
// compiled for AVX2 and FMA (the _avx2 suffix, see cmake/kernel_flags.cmake);
// only the AVX2 kernel table reaches it. Built on x86-64 only.

#if defined(__x86_64__)

#include <cstdint>
#include <type_traits>

#include "vector_unit.h"

namespace morvane::kernels {
namespace {

struct Avx2 : Avx2Registers {
    // 6 x 2 accumulators of the 16 registers leave room for the B row and
    // the broadcast (integers, whose 64-bit multiply needs temporaries, take
    // 4 x 2); the KC x NR panel of B (16 KiB) and the streaming A panel share
    // L1, the MC x KC block of A stays in L2. NC bounds the packed B: a
    // KC x NC step of doubles is 2 MiB, and a shared product holds two of
    // them at once; wider blocks bought no speed, only memory.
    template <class T>
    struct Blocking {
        static constexpr std::size_t MR = std::is_floating_point_v<T> ? 6 : 4, NV = 2;
        static constexpr std::size_t MC = 96, KC = 256, NC = 1024;
    };
};

}  // namespace

namespace avx2 {
MORVANE_VECTOR_PRODUCT_UNIT(Avx2)
}  // namespace avx2

}  // namespace morvane::kernels

#endif  // __x86_64__
