// The portable kernels, for every processor (the baseline instruction set on
// x86-64). The product
// updates rows of C by whole rows of B, so each element gets its K updates in
// ascending k.

#include <cstdint>

#include "gemm_units.h"
#include "morvane/kernels/gemm.h"
#include "morvane/kernels/multiply_add.h"

namespace morvane::kernels {

template <class T>
void PortableUnit<T>::gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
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
void PortableUnit<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    for (std::size_t i = 0; i < m; ++i) {
        const T *row = A + i * lda;
        T sum = y[i];
        for (std::size_t j = 0; j < k; ++j) sum = multiply_then_add(row[j], x[j], sum);
        y[i] = sum;
    }
}

template struct PortableUnit<float>;
template struct PortableUnit<double>;
template struct PortableUnit<std::int32_t>;
template struct PortableUnit<std::int64_t>;

void gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    PortableUnit<float>::gemm(A, B, C, M, K, N);
}
void gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    PortableUnit<double>::gemm(A, B, C, M, K, N);
}

}  // namespace morvane::kernels
