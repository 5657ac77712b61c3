#pragma once
// The product kernels of the vector unit that includes this header, in terms
// of its register width and blocking. Such a unit defines its instruction-set
// description (in its unnamed namespace: the register width `bytes`, `fma`,
// `splat` and `Blocking<T>` the kernels need) and states
// MORVANE_VECTOR_PRODUCT_UNIT(description) in its own namespace. Like
// lanes.h, for the instruction-set units only.

#include <cstddef>
#include <cstdint>

#include "gemm_blocked.h"
#include "gemm_units.h"
#include "matvec_rows.h"

namespace morvane::kernels {
namespace {

template <class Isa, class T>
struct VectorProducts {
    using G = BlockedGemm<Isa, T>;

    /// The whole blocked product; an empty one only clears a fresh C, as the
    /// portable unit does.
    static void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh) {
        if (M == 0 || N == 0 || K == 0) {
            if (fresh)
                for (std::size_t i = 0; i < M * N; ++i) C[i] = T(0);
            return;
        }
        G::run(A, K, B, N, C, N, M, K, N, fresh);
    }

    static ProductKernels<T> kernels() {
        return {&gemm, &RowMatvec<Isa, T>::run, {G::MR, G::NR, G::MC, G::KC, G::NC}, &G::pack_b, &G::macro};
    }
};

}  // namespace
}  // namespace morvane::kernels

/// The unit's product_kernels<T>() on the description `Isa`.
#define MORVANE_VECTOR_PRODUCT_UNIT(Isa)           \
    template <class T>                             \
    ProductKernels<T> product_kernels() noexcept { \
        return VectorProducts<Isa, T>::kernels();  \
    }                                              \
    MORVANE_PRODUCT_KERNELS_INSTANTIATE
