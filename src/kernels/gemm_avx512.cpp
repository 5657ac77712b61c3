// The vector kernels on 512-bit AVX-512F registers. This unit alone is
// compiled with -mavx512f (see cmake/kernel_flags.cmake); the dispatcher calls
// it only where the processor and the operating system enable AVX-512.

#include <immintrin.h>

#include <cstdint>

#include "gemm_blocked.h"
#include "kernel_units.h"
#include "matvec_rows.h"
#include "morvane/kernels/gemm.h"

namespace morvane::kernels {
namespace {

struct Avx512 {
    static constexpr std::size_t bytes = 64;
    static __m512 fma(__m512 a, __m512 b, __m512 c) { return _mm512_fmadd_ps(a, b, c); }
    static __m512d fma(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
    static __m512 splat(float x) { return _mm512_set1_ps(x); }
    static __m512d splat(double x) { return _mm512_set1_pd(x); }
    static __m512i splat(std::int32_t x) { return _mm512_set1_epi32(x); }
    static __m512i splat(std::int64_t x) { return _mm512_set1_epi64(x); }

    // 12 x 2 accumulators of the 32 registers leave room for the B row and
    // the broadcast; the KC x NR panel of B (24 KiB) and the streaming A
    // panel (18 KiB) share L1, the MC x KC block of A (180 KiB) stays in L2.
    template <class T>
    struct Blocking {
        static constexpr std::size_t MR = std::is_floating_point_v<T> ? 12 : 8, NV = 2;
        static constexpr std::size_t MC = 120, KC = 192, NC = 3072;
    };
};

}  // namespace

template <class T>
void Avx512Kernels<T>::gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc,
                            std::size_t m, std::size_t k, std::size_t n, bool fresh) {
    BlockedGemm<Avx512, T>::run(A, lda, B, ldb, C, ldc, m, k, n, fresh);
}

template <class T>
GemmBlocking Avx512Kernels<T>::blocking() {
    using G = BlockedGemm<Avx512, T>;
    return {G::MR, G::NR, G::MC, G::KC, G::NC};
}

template <class T>
void Avx512Kernels<T>::pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *packed_b) {
    BlockedGemm<Avx512, T>::pack_b(B, ldb, kc, nc, packed_b);
}

template <class T>
void Avx512Kernels<T>::macro(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b,
                            std::size_t nc, T *C, std::size_t ldc, bool fresh, T *packed_a) {
    BlockedGemm<Avx512, T>::macro(A, lda, mc, kc, packed_b, nc, C, ldc, fresh, packed_a);
}

template <class T>
void Avx512Kernels<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    RowMatvec<Avx512, T>::run(A, lda, x, y, m, k);
}

template struct Avx512Kernels<float>;
template struct Avx512Kernels<double>;
template struct Avx512Kernels<std::int32_t>;
template struct Avx512Kernels<std::int64_t>;

void gemm_f32_avx512(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    Avx512Kernels<float>::gemm(A, K, B, N, C, N, M, K, N, false);
}
void gemm_f64_avx512(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    Avx512Kernels<double>::gemm(A, K, B, N, C, N, M, K, N, false);
}

}  // namespace morvane::kernels
