// Choice of kernel per product, its split across the worker pool, and the one
// record of the processor's features.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "kernel_units.h"
#include "morvane/aligned_buffer.h"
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

/// Work is shared out in about this many chunks per thread, so that a thread
/// that starts late, or runs slower, leaves its part to the others.
constexpr std::size_t kChunksPerThread = 4;
/// Matrix-vector chunks are whole groups of rows of every unit.
constexpr std::size_t kMatvecRows = 16;

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }
std::size_t round_up(std::size_t a, std::size_t b) { return ceil_div(a, b) * b; }

std::size_t saturating_product(std::size_t a, std::size_t b, std::size_t c = 1) {
    std::size_t out;
    if (__builtin_mul_overflow(a, b, &out) || __builtin_mul_overflow(out, c, &out)) return SIZE_MAX;
    return out;
}

/// Calls f with the type tag of the vector unit for `isa`.
template <class T, class F>
decltype(auto) with_unit(GemmIsa isa, F &&f) {
    if (isa == GemmIsa::Avx512) return f(std::type_identity<VectorKernels<Avx512Unit, T>>{});
    return f(std::type_identity<VectorKernels<Avx2Unit, T>>{});
}

/// The portable kernel adds to C: a fresh C is cleared for it first.
template <class T>
void gemm_portable(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, GemmStart start) {
    if (start == GemmStart::Fresh) std::fill_n(C, M * N, T(0));
    PortableKernels<T>::gemm(A, B, C, M, K, N);
}

/// Panels of B packed per chunk when packing is shared out.
constexpr std::size_t kPanelsPerPackChunk = 8;

/// The blocked product shared between the caller and `helpers` pool workers.
/// The product runs in steps, one per block of NC columns and KC depths. In
/// each step every thread takes chunks from a common queue: blocks of C
/// (bands of rows, cut into columns too when the rows are few), for which it
/// packs its own rows of A into its own scratch, and groups of panels of the
/// next step's B, packed into the second of two buffers. Each element of C
/// belongs to one block, whose tiles give it its chain in ascending k: the
/// split never reaches into K.
template <class T, class Unit>
void shared_product(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh,
                    std::size_t helpers) {
    const GemmBlocking bl = Unit::blocking();
    const std::size_t threads = helpers + 1, wanted = kChunksPerThread * threads;
    const std::size_t rows = std::min(bl.MC, round_up(ceil_div(M, wanted), bl.MR));
    const std::size_t row_blocks = ceil_div(M, rows);
    const std::size_t kc_max = std::min(bl.KC, K), b_size = kc_max * std::min(bl.NC, round_up(N, bl.NR));
    const std::size_t a_stride = round_up(rows, bl.MR) * kc_max;
    AlignedBuffer<T> packed_b = AlignedBuffer<T>::uninitialized(2 * b_size, "");
    AlignedBuffer<T> packed_a = AlignedBuffer<T>::uninitialized(threads * a_stride, "");

    struct Step {
        std::size_t jc, nc, pc, kc;
    };
    auto step_at = [&](std::size_t s) {
        const std::size_t depth_steps = ceil_div(K, bl.KC);
        const std::size_t jc = s / depth_steps * bl.NC, pc = s % depth_steps * bl.KC;
        return Step{jc, std::min(bl.NC, N - jc), pc, std::min(bl.KC, K - pc)};
    };
    const std::size_t steps = ceil_div(N, bl.NC) * ceil_div(K, bl.KC);
    const std::size_t pack_cols = kPanelsPerPackChunk * bl.NR;
    auto pack = [&](const Step &st, std::size_t first_col, std::size_t buffer) {
        Unit::pack_b(B + st.pc * N + st.jc + first_col, N, st.kc, std::min(pack_cols, st.nc - first_col),
                     packed_b.data() + buffer * b_size + first_col * st.kc);
    };

    for (std::size_t col = 0; col < step_at(0).nc; col += pack_cols) pack(step_at(0), col, 0);
    for (std::size_t s = 0; s < steps; ++s) {
        const Step st = step_at(s);
        const T *panels = packed_b.data() + s % 2 * b_size;
        const std::size_t pack_chunks = s + 1 < steps ? ceil_div(step_at(s + 1).nc, pack_cols) : 0;
        std::size_t col_blocks = row_blocks >= wanted ? 1 : std::min(ceil_div(wanted, row_blocks), ceil_div(st.nc, bl.NR));
        const std::size_t cols = round_up(ceil_div(st.nc, col_blocks), bl.NR);
        col_blocks = ceil_div(st.nc, cols);
        share_chunks(pack_chunks + row_blocks * col_blocks, helpers, [&](std::size_t chunk, std::size_t slot) {
            if (chunk < pack_chunks) return pack(step_at(s + 1), chunk * pack_cols, (s + 1) % 2);
            const std::size_t block = chunk - pack_chunks;
            const std::size_t i = block / col_blocks * rows, j = block % col_blocks * cols;
            Unit::macro(A + i * K + st.pc, K, std::min(rows, M - i), st.kc, panels + j * st.kc,
                        std::min(cols, st.nc - j), C + i * N + st.jc + j, N, fresh && st.pc == 0,
                        packed_a.data() + slot * a_stride);
        });
    }
}

}  // namespace

template <class T>
void ProductKernels<T>::gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N,
                             GemmThreads threads, GemmStart start) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_portable(A, B, C, M, K, N, start);
    gemm_on(select_gemm_kernel(M, K, N), A, B, C, M, K, N, threads, start);
}

template <class T>
void ProductKernels<T>::gemm_on(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                                std::size_t N, GemmThreads threads, GemmStart start) {
    if (isa == GemmIsa::Portable || M == 0 || N == 0 || K == 0) return gemm_portable(A, B, C, M, K, N, start);
    const bool fresh = start == GemmStart::Fresh;
    const std::size_t helpers =
        threads == GemmThreads::Pool ? helpers_for(saturating_product(M, K, N), kParallelWork) : 0;
    with_unit<T>(isa, [&](auto unit) {
        using Unit = typename decltype(unit)::type;
        if (helpers == 0) Unit::gemm(A, K, B, N, C, N, M, K, N, fresh);
        else shared_product<T, Unit>(A, B, C, M, K, N, fresh, helpers);
    });
}

template <class T>
void ProductKernels<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                               GemmThreads threads) {
    matvec_on(widest_usable_isa(), A, lda, x, y, m, k, threads);
}

template <class T>
void ProductKernels<T>::matvec_on(GemmIsa isa, const T *A, std::size_t lda, const T *x, T *y, std::size_t m,
                                  std::size_t k, GemmThreads threads) {
    auto rows = [&](const T *a, T *out, std::size_t count) {
        if (isa == GemmIsa::Avx512) VectorKernels<Avx512Unit, T>::matvec(a, lda, x, out, count, k);
        else if (isa == GemmIsa::Avx2) VectorKernels<Avx2Unit, T>::matvec(a, lda, x, out, count, k);
        else PortableKernels<T>::matvec(a, lda, x, out, count, k);
    };
    const std::size_t helpers =
        threads == GemmThreads::Pool ? helpers_for(saturating_product(m, k), kParallelMatvecWork) : 0;
    if (helpers == 0) return rows(A, y, m);
    const std::size_t band = round_up(ceil_div(m, kChunksPerThread * (helpers + 1)), kMatvecRows);
    share_chunks(ceil_div(m, band), helpers, [&](std::size_t chunk, std::size_t) {
        const std::size_t first = chunk * band;
        rows(A + first * lda, y + first, std::min(band, m - first));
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

}  // namespace morvane::kernels
