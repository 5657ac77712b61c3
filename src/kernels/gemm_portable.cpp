// The portable kernels, for the baseline x86-64 instruction set: rows of C
// updated by whole rows of B, so each element gets its K updates in
// ascending k.

#include "morvane/kernels/gemm.h"
#include "morvane/kernels/multiply_add.h"

namespace morvane::kernels {
namespace {

template <class T>
void gemm_rows(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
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

}  // namespace

void gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    gemm_rows(A, B, C, M, K, N);
}
void gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    gemm_rows(A, B, C, M, K, N);
}
void gemm_i32(const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M, std::size_t K,
              std::size_t N) {
    gemm_rows(A, B, C, M, K, N);
}
void gemm_i64(const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M, std::size_t K,
              std::size_t N) {
    gemm_rows(A, B, C, M, K, N);
}

}  // namespace morvane::kernels
