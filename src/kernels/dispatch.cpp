// Choice of kernel per product, its split across the worker pool, and the one
// record of the processor's features.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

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
/// Packed B kept at once by a shared product (bytes): a whole moderate B, so
/// that its product needs one round, and one hand-over to the pool, only.
constexpr std::size_t kPackedBBudget = std::size_t(32) << 20;

/// The blocked product shared between the caller and `helpers` pool workers.
///
/// B is cut into blocks of NC columns and depth steps of at most KC (steps of
/// equal size); a round takes one column block and as many of its depth
/// steps as the packed-B budget holds. In a round every thread takes chunks
/// from one common queue: first the packing of B, panel group by panel group
/// for every step of the round, then blocks of C (bands of rows, cut into
/// columns too when the rows are few), each of which runs through all the
/// round's steps in ascending order, packing its own rows of A into its own
/// scratch. A block waits for a step's B to be fully packed before using it;
/// all packing chunks come first in the queue, so they are all being run by
/// then. Each element of C belongs to one block, whose tiles give it its chain
/// in ascending k: the split never reaches into K.
template <class T, class Unit>
void shared_product(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh,
                    std::size_t helpers) {
    const GemmBlocking bl = Unit::blocking();
    const std::size_t threads = helpers + 1, wanted = kChunksPerThread * threads;
    const std::size_t steps = ceil_div(K, bl.KC), depth = ceil_div(K, steps);  // equal steps
    const std::size_t nc_max = std::min(bl.NC, round_up(N, bl.NR)), step_size = depth * nc_max;
    const std::size_t steps_per_round = std::clamp<std::size_t>(kPackedBBudget / sizeof(T) / step_size, 1, steps);
    const std::size_t rows = std::min(bl.MC, round_up(ceil_div(M, wanted), bl.MR));
    const std::size_t row_blocks = ceil_div(M, rows), a_stride = round_up(rows, bl.MR) * depth;
    const std::size_t pack_cols = kPanelsPerPackChunk * bl.NR;
    AlignedBuffer<T> packed_b = AlignedBuffer<T>::uninitialized(steps_per_round * step_size, "");
    AlignedBuffer<T> packed_a = AlignedBuffer<T>::uninitialized(threads * a_stride, "");
    std::vector<std::atomic<std::size_t>> packed(steps_per_round);  // pack chunks done, per step of the round

    for (std::size_t jc = 0; jc < N; jc += bl.NC) {
        const std::size_t nc = std::min(bl.NC, N - jc);
        std::size_t col_blocks = row_blocks >= wanted ? 1 : std::min(ceil_div(wanted, row_blocks), ceil_div(nc, bl.NR));
        const std::size_t cols = round_up(ceil_div(nc, col_blocks), bl.NR);
        col_blocks = ceil_div(nc, cols);
        const std::size_t groups = ceil_div(nc, pack_cols);
        for (std::size_t first = 0; first < steps; first += steps_per_round) {
            const std::size_t count = std::min(steps_per_round, steps - first);
            for (std::size_t s = 0; s < count; ++s) packed[s].store(0);
            auto step_depth = [&](std::size_t s) {
                const std::size_t pc = (first + s) * depth;
                return std::pair{pc, std::min(depth, K - pc)};
            };
            share_chunks(count * groups + row_blocks * col_blocks, helpers, [&](std::size_t chunk, std::size_t slot) {
                if (chunk < count * groups) {
                    const std::size_t s = chunk / groups, j = chunk % groups * pack_cols;
                    const auto [pc, kc] = step_depth(s);
                    Unit::pack_b(B + pc * N + jc + j, N, kc, std::min(pack_cols, nc - j),
                                 packed_b.data() + s * step_size + j * kc);
                    if (packed[s].fetch_add(1) + 1 == groups) packed[s].notify_all();
                    return;
                }
                const std::size_t block = chunk - count * groups;
                const std::size_t i = block / col_blocks * rows, j = block % col_blocks * cols;
                for (std::size_t s = 0; s < count; ++s) {
                    for (std::size_t done = packed[s].load(); done < groups; done = packed[s].load())
                        packed[s].wait(done);
                    const auto [pc, kc] = step_depth(s);
                    Unit::macro(A + i * K + pc, K, std::min(rows, M - i), kc, packed_b.data() + s * step_size + j * kc,
                                std::min(cols, nc - j), C + i * N + jc + j, N, fresh && pc == 0,
                                packed_a.data() + slot * a_stride);
                }
            });
        }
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
