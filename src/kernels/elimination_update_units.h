#pragma once
// What each instruction-set unit of the packed update provides to the kernel
// tables (table_<isa>.cpp), for float and double: the tile shape and the
// three steps, all run on the calling thread (EliminationUpdateUnit in table.h).

#include <cstddef>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

/// Every processor (elimination_update_portable.cpp).
namespace portable {
template <class T>
EliminationUpdateUnit<T> elimination_update_unit() noexcept;
}

#if defined(__x86_64__)
/// 256-bit AVX2 registers (elimination_update_avx2.cpp).
namespace avx2 {
template <class T>
EliminationUpdateUnit<T> elimination_update_unit() noexcept;
}
/// 512-bit AVX-512F registers (elimination_update_avx512.cpp).
namespace avx512 {
template <class T>
EliminationUpdateUnit<T> elimination_update_unit() noexcept;
}
#endif

}  // namespace morvane::kernels

/// The unit's elimination_update_unit<T>() for float and double, from
/// EliminationUpdateTiles shapes for each, in the namespace where it stands.
#define MORVANE_ELIMINATION_UPDATE_UNIT(TilesF, TilesD)                                        \
    template <>                                                                                \
    EliminationUpdateUnit<float> elimination_update_unit<float>() noexcept {                   \
        return {TilesF::MR,     TilesF::NR,          &TilesF::pack_a,         &TilesF::pack_b, \
                &TilesF::block, TilesF::kChainWidth, &TilesF::back_substitute};                \
    }                                                                                          \
    template <>                                                                                \
    EliminationUpdateUnit<double> elimination_update_unit<double>() noexcept {                 \
        return {TilesD::MR,     TilesD::NR,          &TilesD::pack_a,         &TilesD::pack_b, \
                &TilesD::block, TilesD::kChainWidth, &TilesD::back_substitute};                \
    }
