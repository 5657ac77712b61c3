// Choice of kernel per product, its split across the worker pool, and the one
// record of the processor's features.

#include <algorithm>
#include <cstdint>

#include "kernel_units.h"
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

/// Matrix-vector products have no size threshold and leave the feature
/// record alone: they go to the widest usable unit.
GemmIsa widest_usable_isa() {
    if (gemm_isa_usable(GemmIsa::Avx512)) return GemmIsa::Avx512;
    return gemm_isa_usable(GemmIsa::Avx2) ? GemmIsa::Avx2 : GemmIsa::Portable;
}

/// Split points fall on multiples of every kernel's tile height and width
/// (and of the matrix-vector row groups), so only the matrix's own edges
/// produce edge tiles.
constexpr std::size_t kTileRows = 24, kTileCols = 32, kMatvecRows = 16;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

std::size_t saturating_product(std::size_t a, std::size_t b, std::size_t c = 1) {
    std::size_t out;
    if (__builtin_mul_overflow(a, b, &out) || __builtin_mul_overflow(out, c, &out)) return SIZE_MAX;
    return out;
}

/// Splits [0, extent) into about `parts` bands whose sizes are multiples of
/// `align` and runs band(first, count) for each, side by side.
template <class F>
void in_bands(std::size_t extent, std::size_t parts, std::size_t align, const F &band) {
    const std::size_t size = ceil_div(ceil_div(extent, parts), align) * align;
    run_in_parts(ceil_div(extent, size), [&](std::size_t k) {
        const std::size_t first = k * size;
        band(first, std::min(size, extent - first));
    });
}

template <class T>
void gemm_vector(GemmIsa isa, const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc,
                 std::size_t m, std::size_t k, std::size_t n, bool fresh) {
    if (isa == GemmIsa::Avx512) Avx512Kernels<T>::gemm(A, lda, B, ldb, C, ldc, m, k, n, fresh);
    else Avx2Kernels<T>::gemm(A, lda, B, ldb, C, ldc, m, k, n, fresh);
}

/// The portable kernel adds to C: a fresh C is cleared for it first.
template <class T>
void gemm_portable(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, GemmStart start) {
    if (start == GemmStart::Fresh) std::fill_n(C, M * N, T(0));
    PortableKernels<T>::gemm(A, B, C, M, K, N);
}

template <class T>
void matvec_vector(GemmIsa isa, const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k) {
    if (isa == GemmIsa::Avx512) Avx512Kernels<T>::matvec(A, lda, x, y, m, k);
    else if (isa == GemmIsa::Avx2) Avx2Kernels<T>::matvec(A, lda, x, y, m, k);
    else PortableKernels<T>::matvec(A, lda, x, y, m, k);
}

}  // namespace

template <class T>
void ProductKernels<T>::gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N,
                             GemmThreads threads, GemmStart start) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_portable(A, B, C, M, K, N, start);
    gemm_on(select_gemm_kernel(M, K, N), A, B, C, M, K, N, threads, start);
}

// C is cut into bands of rows (or of columns, when it is wider than tall),
// one per part; each band gets the whole depth K, so every element keeps its
// chain and its single owner.
template <class T>
void ProductKernels<T>::gemm_on(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                                std::size_t N, GemmThreads threads, GemmStart start) {
    if (isa == GemmIsa::Portable || K == 0) return gemm_portable(A, B, C, M, K, N, start);
    const bool fresh = start == GemmStart::Fresh;
    const std::size_t parts =
        threads == GemmThreads::Pool ? parts_for(saturating_product(M, K, N), kParallelWork) : 1;
    if (parts <= 1) return gemm_vector(isa, A, K, B, N, C, N, M, K, N, fresh);
    if (M >= N) {
        in_bands(M, parts, kTileRows, [&](std::size_t first, std::size_t rows) {
            gemm_vector(isa, A + first * K, K, B, N, C + first * N, N, rows, K, N, fresh);
        });
    } else {
        in_bands(N, parts, kTileCols, [&](std::size_t first, std::size_t cols) {
            gemm_vector(isa, A, K, B + first, N, C + first, N, M, K, cols, fresh);
        });
    }
}

template <class T>
void ProductKernels<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                               GemmThreads threads) {
    matvec_on(widest_usable_isa(), A, lda, x, y, m, k, threads);
}

template <class T>
void ProductKernels<T>::matvec_on(GemmIsa isa, const T *A, std::size_t lda, const T *x, T *y, std::size_t m,
                                  std::size_t k, GemmThreads threads) {
    const std::size_t parts = threads == GemmThreads::Pool ? parts_for(saturating_product(m, k), kParallelMatvecWork) : 1;
    if (parts <= 1) return matvec_vector(isa, A, lda, x, y, m, k);
    in_bands(m, parts, kMatvecRows, [&](std::size_t first, std::size_t rows) {
        matvec_vector(isa, A + first * lda, lda, x, y + first, rows, k);
    });
}

template struct ProductKernels<float>;
template struct ProductKernels<double>;
template struct ProductKernels<std::int32_t>;
template struct ProductKernels<std::int64_t>;

void dispatch_gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N) {
    ProductKernels<float>::gemm(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N) {
    ProductKernels<double>::gemm(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_i32(const std::int32_t *A, const std::int32_t *B, std::int32_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    ProductKernels<std::int32_t>::gemm(A, B, C, M, K, N, GemmThreads::Pool);
}
void dispatch_gemm_i64(const std::int64_t *A, const std::int64_t *B, std::int64_t *C, std::size_t M, std::size_t K,
                       std::size_t N) {
    ProductKernels<std::int64_t>::gemm(A, B, C, M, K, N, GemmThreads::Pool);
}

}  // namespace morvane::kernels
