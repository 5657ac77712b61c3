// The vector kernels on 256-bit AVX2 registers with FMA. This unit alone is
// compiled with -mavx2 -mfma (see cmake/kernel_flags.cmake); the dispatcher calls
// it only where the processor and the operating system enable AVX2 and FMA.

#include <immintrin.h>

#include <cstdint>

#include "gemm_blocked.h"
#include "kernel_units.h"
#include "matvec_rows.h"
#include "morvane/kernels/gemm.h"

namespace morvane::kernels {
namespace {

struct Avx2 {
    static constexpr std::size_t bytes = 32;
    static __m256 fma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
    static __m256d fma(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
    static __m256 splat(float x) { return _mm256_set1_ps(x); }
    static __m256d splat(double x) { return _mm256_set1_pd(x); }
    static __m256i splat(std::int32_t x) { return _mm256_set1_epi32(x); }
    static __m256i splat(std::int64_t x) { return _mm256_set1_epi64x(x); }

    // 6 x 2 accumulators of the 16 registers leave room for the B row and
    // the broadcast (integers, whose 64-bit multiply needs temporaries, take
    // 4 x 2); the KC x NR panel of B (16 KiB) stays in L1, the MC x KC block
    // of A in L2.
    template <class T>
    struct Blocking {
        static constexpr std::size_t MR = std::is_floating_point_v<T> ? 6 : 4, NV = 2;
        static constexpr std::size_t MC = 96, KC = 256, NC = 3072;
    };
};

}  // namespace

template <class T>
void Avx2Kernels<T>::gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc,
                          std::size_t m, std::size_t k, std::size_t n, bool fresh) {
    BlockedGemm<Avx2, T>::run(A, lda, B, ldb, C, ldc, m, k, n, fresh);
}

template <class T>
GemmBlocking Avx2Kernels<T>::blocking() {
    using G = BlockedGemm<Avx2, T>;
    return {G::MR, G::NR, G::MC, G::KC, G::NC};
}

template <class T>
void Avx2Kernels<T>::pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *packed_b) {
    BlockedGemm<Avx2, T>::pack_b(B, ldb, kc, nc, packed_b);
}

template <class T>
void Avx2Kernels<T>::macro(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b,
                          std::size_t nc, T *C, std::size_t ldc, bool fresh, T *packed_a) {
    BlockedGemm<Avx2, T>::macro(A, lda, mc, kc, packed_b, nc, C, ldc, fresh, packed_a);
}

template <class T>
void Avx2Kernels<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    RowMatvec<Avx2, T>::run(A, lda, x, y, m, k);
}

template struct Avx2Kernels<float>;
template struct Avx2Kernels<double>;
template struct Avx2Kernels<std::int32_t>;
template struct Avx2Kernels<std::int64_t>;

void gemm_f32_avx2(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    Avx2Kernels<float>::gemm(A, K, B, N, C, N, M, K, N, false);
}
void gemm_f64_avx2(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    Avx2Kernels<double>::gemm(A, K, B, N, C, N, M, K, N, false);
}

}  // namespace morvane::kernels
