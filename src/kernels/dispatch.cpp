// Choice of kernel per product, and the one record of the processor's features.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "gemm_isa.h"
#include "morvane/kernels/cpu.h"
#include "morvane/kernels/gemm.h"
#include "morvane/parallel.h"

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

/// Products from this many multiply-adds up are shared with the worker pool.
constexpr std::size_t kParallelGemm = std::size_t(1) << 20;
/// Split points fall on multiples of every kernel's tile height and width,
/// so only the matrix's own edges produce edge tiles.
constexpr std::size_t kRowAlign = 24, kColAlign = 32;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

std::size_t saturating_product(std::size_t M, std::size_t K, std::size_t N) {
    std::size_t out;
    if (__builtin_mul_overflow(M, K, &out) || __builtin_mul_overflow(out, N, &out)) return SIZE_MAX;
    return out;
}

/// Splits C into bands of rows (or of columns, when C is wider than tall),
/// one per part; each band gets the whole depth K, so every element keeps
/// its chain and its single owner.
template <class T>
void gemm_blocked(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N,
                  GemmThreads threads) {
    GemmBlock<T> *block = block_kernel<T>(isa);
    std::size_t parts = threads == GemmThreads::Pool ? parts_for(saturating_product(M, K, N), kParallelGemm) : 1;
    if (parts <= 1) return block(A, K, B, N, C, N, M, K, N);
    if (M >= N) {
        const std::size_t rows = ceil_div(ceil_div(M, parts), kRowAlign) * kRowAlign;
        run_in_parts(ceil_div(M, rows), [&](std::size_t k) {
            const std::size_t first = k * rows, count = std::min(rows, M - first);
            block(A + first * K, K, B, N, C + first * N, N, count, K, N);
        });
    } else {
        const std::size_t cols = ceil_div(ceil_div(N, parts), kColAlign) * kColAlign;
        run_in_parts(ceil_div(N, cols), [&](std::size_t k) {
            const std::size_t first = k * cols, count = std::min(cols, N - first);
            block(A, K, B + first, N, C + first, N, M, K, count);
        });
    }
}

template <class T>
void run_on(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N,
            GemmThreads threads) {
    if (isa == GemmIsa::Portable) gemm_portable(A, B, C, M, K, N);
    else gemm_blocked(isa, A, B, C, M, K, N, threads);
}

template <class T>
void dispatch(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, GemmThreads threads) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_portable(A, B, C, M, K, N);
    run_on(select_gemm_kernel(M, K, N), A, B, C, M, K, N, threads);
}

}  // namespace

void dispatch_gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    dispatch(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    dispatch(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_i32(const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    dispatch(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_i64(const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    dispatch(A, B, C, M, K, N, GemmThreads::Pool);
}

void dispatch_gemm(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N,
                   GemmThreads threads) {
    dispatch(A, B, C, M, K, N, threads);
}
void dispatch_gemm(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N,
                   GemmThreads threads) {
    dispatch(A, B, C, M, K, N, threads);
}
void dispatch_gemm(const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M, std::size_t K,
                   std::size_t N, GemmThreads threads) {
    dispatch(A, B, C, M, K, N, threads);
}
void dispatch_gemm(const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M, std::size_t K,
                   std::size_t N, GemmThreads threads) {
    dispatch(A, B, C, M, K, N, threads);
}

void gemm_on(GemmIsa isa, const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N,
             GemmThreads threads) {
    run_on(isa, A, B, C, M, K, N, threads);
}
void gemm_on(GemmIsa isa, const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N,
             GemmThreads threads) {
    run_on(isa, A, B, C, M, K, N, threads);
}
void gemm_on(GemmIsa isa, const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M,
             std::size_t K, std::size_t N, GemmThreads threads) {
    run_on(isa, A, B, C, M, K, N, threads);
}
void gemm_on(GemmIsa isa, const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M,
             std::size_t K, std::size_t N, GemmThreads threads) {
    run_on(isa, A, B, C, M, K, N, threads);
}

}  // namespace morvane::kernels
