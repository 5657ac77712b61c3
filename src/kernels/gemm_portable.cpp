// The portable kernels, for every processor (the baseline instruction set on
// x86-64). The product
// updates rows of C by whole rows of B, so each element gets its K updates in
// ascending k.

#include <algorithm>
#include <cstdint>

#include "gemm_units.h"
#include "morvane/kernels/multiply_add.h"

namespace morvane::kernels::portable {
namespace {

/// The loop adds to C: a fresh C is cleared for it first.
template <class T>
void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh) {
    if (fresh) std::fill_n(C, M * N, T(0));
    if (M == 0 || K == 0 || N == 0) return;
    for (std::size_t i = 0; i < M; ++i) {
        T *c = C + i * N;
        for (std::size_t p = 0; p < K; ++p) {
            const T a = A[i * K + p];
            const T *b = B + p * N;
            for (std::size_t j = 0; j < N; ++j) c[j] = fused_multiply_add(a, b[j], c[j]);
        }
    }
}

template <class T>
void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    for (std::size_t i = 0; i < m; ++i) {
        const T *row = A + i * lda;
        T sum = y[i];
        for (std::size_t j = 0; j < k; ++j) sum = multiply_then_add(row[j], x[j], sum);
        y[i] = sum;
    }
}

}  // namespace

template <class T>
ProductKernels<T> product_kernels() noexcept {
    return {&gemm<T>, &matvec<T>, {}, nullptr, nullptr};
}

MORVANE_PRODUCT_KERNELS_INSTANTIATE

}  // namespace morvane::kernels::portable
