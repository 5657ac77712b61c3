// The vector kernels on 512-bit AVX-512F registers. This unit alone is
// compiled with -mavx512f (see cmake/kernel_flags.cmake); the dispatcher calls
// it only where active_isa() is Isa::Avx512. Built on x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "morvane/kernels/gemm.h"
#include "vector_unit.h"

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

template <>
struct UnitIsa<Avx512Unit> {
    using type = Avx512;
};

template struct VectorUnit<Avx512Unit, float>;
template struct VectorUnit<Avx512Unit, double>;
template struct VectorUnit<Avx512Unit, std::int32_t>;
template struct VectorUnit<Avx512Unit, std::int64_t>;

void gemm_f32_avx512(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    VectorUnit<Avx512Unit, float>::gemm(A, K, B, N, C, N, M, K, N, false);
}
void gemm_f64_avx512(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    VectorUnit<Avx512Unit, double>::gemm(A, K, B, N, C, N, M, K, N, false);
}

}  // namespace morvane::kernels

#endif  // __x86_64__
