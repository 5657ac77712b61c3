#pragma once
// What each instruction-set unit of the transpose provides to the kernel
// tables (table_<isa>.cpp), for elements of 1, 4 and 8 bytes.

#include <cstdint>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

/// Every processor (transpose_portable.cpp).
namespace portable {
template <class U>
TransposeKernels<U> transpose_kernels() noexcept;
}

#if defined(__x86_64__)
/// 256-bit AVX2 registers (transpose_avx2.cpp).
namespace avx2 {
template <class U>
TransposeKernels<U> transpose_kernels() noexcept;
}
/// 512-bit AVX-512F registers (transpose_avx512.cpp).
namespace avx512 {
template <class U>
TransposeKernels<U> transpose_kernels() noexcept;
}
#endif

}  // namespace morvane::kernels

/// The unit's transpose_kernels<U>() for the three widths, from
/// TransposeTiles<Bytes, U> on registers of `Bytes` bytes, in the namespace
/// where it stands.
#define MORVANE_TRANSPOSE_UNIT(Bytes)                                             \
    template <>                                                                   \
    TransposeKernels<std::uint8_t> transpose_kernels<std::uint8_t>() noexcept {   \
        return {&TransposeTiles<Bytes, std::uint8_t>::transpose};                 \
    }                                                                             \
    template <>                                                                   \
    TransposeKernels<std::uint32_t> transpose_kernels<std::uint32_t>() noexcept { \
        return {&TransposeTiles<Bytes, std::uint32_t>::transpose};                \
    }                                                                             \
    template <>                                                                   \
    TransposeKernels<std::uint64_t> transpose_kernels<std::uint64_t>() noexcept { \
        return {&TransposeTiles<Bytes, std::uint64_t>::transpose};                \
    }
