#pragma once
// What each instruction-set unit of the packed update provides to its
// dispatching entry (subtract.cpp), for float and double: the tile shape
// and the three steps, all run on the calling thread.

#include <cstddef>

namespace morvane::kernels {

template <class T>
struct SubtractUnit {
    /// Rows and columns of a register tile: packed panels come in these.
    std::size_t MR, NR;
    /// Rows [0, m) x depths [0, kc) of A (row stride lda) as MR-row panels,
    /// round_up(m, MR) x kc elements.
    void (*pack_a)(const T *A, std::size_t lda, std::size_t m, std::size_t kc, T *dst);
    /// Depths [0, kc) x columns [0, n) of B (row stride ldb) as NR-column
    /// panels, kc x round_up(n, NR) elements.
    void (*pack_b)(const T *B, std::size_t ldb, std::size_t kc, std::size_t n, T *dst);
    /// C (m x n, row stride ldc) loses packed A (m x kc) times packed B (kc x n).
    void (*block)(std::size_t kc, const T *packed_a, std::size_t m, const T *packed_b, std::size_t n, T *C,
                  std::size_t ldc);
    /// Columns in one block of back_substitute.
    std::size_t chain_width;
    /// From the last row up, row i of X (n rows of chain_width, stored one
    /// after the other) loses U[i][k]*X[k] for k = i+1 .. n-1 in ascending
    /// order, then is divided by U[i][i] (U: row stride ldu).
    void (*back_substitute)(const T *U, std::size_t ldu, T *X, std::size_t n);
};

/// Every processor (subtract_portable.cpp).
namespace portable {
template <class T>
SubtractUnit<T> subtract_unit() noexcept;
}

#if defined(__x86_64__)
/// 256-bit AVX2 registers (subtract_avx2.cpp); only where active_isa() is Isa::Avx2 or wider.
namespace avx2 {
template <class T>
SubtractUnit<T> subtract_unit() noexcept;
}
/// 512-bit AVX-512F registers (subtract_avx512.cpp); only where active_isa() is Isa::Avx512.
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
