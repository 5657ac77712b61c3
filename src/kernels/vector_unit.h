#pragma once
// The members of VectorUnit<Unit, T> for the vector unit that includes
// this header, in terms of its register width and blocking. Such a unit
// defines its instruction-set description (in its unnamed namespace), names
// it as UnitIsa<its tag>, and instantiates VectorUnit for the four
// element types.

#include <cstddef>

#include "gemm_blocked.h"
#include "gemm_units.h"
#include "matvec_rows.h"

namespace morvane::kernels {

/// The instruction-set description of a unit: `type`, with the register
/// width (`bytes`), `fma`, `splat` and `Blocking<T>` the kernels need.
template <class Unit>
struct UnitIsa;

template <class Unit, class T>
void VectorUnit<Unit, T>::gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc,
                               std::size_t m, std::size_t k, std::size_t n, bool fresh) {
    BlockedGemm<typename UnitIsa<Unit>::type, T>::run(A, lda, B, ldb, C, ldc, m, k, n, fresh);
}

template <class Unit, class T>
GemmBlocking VectorUnit<Unit, T>::blocking() {
    using G = BlockedGemm<typename UnitIsa<Unit>::type, T>;
    return {G::MR, G::NR, G::MC, G::KC, G::NC};
}

template <class Unit, class T>
void VectorUnit<Unit, T>::pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *packed_b) {
    BlockedGemm<typename UnitIsa<Unit>::type, T>::pack_b(B, ldb, kc, nc, packed_b);
}

template <class Unit, class T>
void VectorUnit<Unit, T>::macro(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b,
                                std::size_t nc, T *C, std::size_t ldc, bool fresh, T *packed_a) {
    BlockedGemm<typename UnitIsa<Unit>::type, T>::macro(A, lda, mc, kc, packed_b, nc, C, ldc, fresh, packed_a);
}

template <class Unit, class T>
void VectorUnit<Unit, T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    RowMatvec<typename UnitIsa<Unit>::type, T>::run(A, lda, x, y, m, k);
}

}  // namespace morvane::kernels
