// Choice of kernel per product, and the one record of the processor's features.

#include <cstdint>
#include <type_traits>

#include "gemm_isa.h"
#include "morvane/kernels/cpu.h"
#include "morvane/kernels/gemm.h"

namespace morvane::kernels {

bool gemm_isa_usable(GemmIsa isa) {
    // The compiler runtime's query, made once when the library is loaded: a
    // feature counts only if CPUID reports it and XGETBV shows the operating
    // system saving its registers (YMM for AVX2; also the opmask and ZMM state
    // for AVX-512). FMA is required too: the vector kernels are made of it.
    switch (isa) {
        case GemmIsa::Portable: return true;
        case GemmIsa::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case GemmIsa::Avx512: return gemm_isa_usable(GemmIsa::Avx2) && __builtin_cpu_supports("avx512f");
    }
    return false;
}

GemmIsa select_gemm_kernel(std::size_t, std::size_t, std::size_t) {
    static const cpu::Features feats = cpu::detect();
    const bool vector_capable = feats.avx512f || feats.avx2 || feats.avx;
    if (!vector_capable || !gemm_isa_usable(GemmIsa::Avx2)) return GemmIsa::Portable;
    return feats.avx512f && gemm_isa_usable(GemmIsa::Avx512) ? GemmIsa::Avx512 : GemmIsa::Avx2;
}

namespace {

template <class T>
void gemm_portable(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
    if constexpr (std::is_same_v<T, float>) gemm_f32(A, B, C, M, K, N);
    else if constexpr (std::is_same_v<T, double>) gemm_f64(A, B, C, M, K, N);
    else if constexpr (std::is_same_v<T, std::int32_t>) gemm_i32(A, B, C, M, K, N);
    else gemm_i64(A, B, C, M, K, N);
}

template <class T>
GemmBlock<T> *block_kernel(GemmIsa isa) {
    if (isa == GemmIsa::Avx512) return static_cast<GemmBlock<T> *>(gemm_block_avx512);
    return static_cast<GemmBlock<T> *>(gemm_block_avx2);
}

template <class T>
void gemm_blocked(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
    block_kernel<T>(isa)(A, K, B, N, C, N, M, K, N);
}

template <class T>
void run_on(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
    if (isa == GemmIsa::Portable) gemm_portable(A, B, C, M, K, N);
    else gemm_blocked(isa, A, B, C, M, K, N);
}

template <class T>
void dispatch(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_portable(A, B, C, M, K, N);
    run_on(select_gemm_kernel(M, K, N), A, B, C, M, K, N);
}

}  // namespace

void dispatch_gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    dispatch(A, B, C, M, K, N);
}
void dispatch_gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    dispatch(A, B, C, M, K, N);
}
void dispatch_gemm_i32(const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    dispatch(A, B, C, M, K, N);
}
void dispatch_gemm_i64(const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    dispatch(A, B, C, M, K, N);
}

void gemm_on(GemmIsa isa, const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    run_on(isa, A, B, C, M, K, N);
}
void gemm_on(GemmIsa isa, const double *A, const double *B, double *C, std::size_t M, std::size_t K,
             std::size_t N) {
    run_on(isa, A, B, C, M, K, N);
}
void gemm_on(GemmIsa isa, const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M,
             std::size_t K, std::size_t N) {
    run_on(isa, A, B, C, M, K, N);
}
void gemm_on(GemmIsa isa, const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M,
             std::size_t K, std::size_t N) {
    run_on(isa, A, B, C, M, K, N);
}

}  // namespace morvane::kernels
