#pragma once
// What each instruction-set unit of the packed update provides to the kernel
// tables (table_<isa>.cpp), for float and double: the tile shape and the
// three steps, all run on the calling thread (SubtractUnit in table.h).

#include <cstddef>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

/// Every processor (subtract_portable.cpp).
namespace portable {
template <class T>
SubtractUnit<T> subtract_unit() noexcept;
}

#if defined(__x86_64__)
/// 256-bit AVX2 registers (subtract_avx2.cpp).
namespace avx2 {
template <class T>
SubtractUnit<T> subtract_unit() noexcept;
}
/// 512-bit AVX-512F registers (subtract_avx512.cpp).
namespace avx512 {
template <class T>
SubtractUnit<T> subtract_unit() noexcept;
}
#endif

}  // namespace morvane::kernels

/// The unit's subtract_unit<T>() for float and double, from SubtractTiles
/// shapes for each, in the namespace where it stands.
#define MORVANE_SUBTRACT_UNIT(TilesF, TilesD)                                                  \
    template <>                                                                                \
    SubtractUnit<float> subtract_unit<float>() noexcept {                                      \
        return {TilesF::MR,     TilesF::NR,          &TilesF::pack_a,         &TilesF::pack_b, \
                &TilesF::block, TilesF::kChainWidth, &TilesF::back_substitute};                \
    }                                                                                          \
    template <>                                                                                \
    SubtractUnit<double> subtract_unit<double>() noexcept {                                    \
        return {TilesD::MR,     TilesD::NR,          &TilesD::pack_a,         &TilesD::pack_b, \
                &TilesD::block, TilesD::kChainWidth, &TilesD::back_substitute};                \
    }
