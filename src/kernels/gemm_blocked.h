#pragma once
// The blocked product shared by the vector kernels: loops over NC columns, KC
// depths and MC rows around an MR x NR register tile, with A and B packed into
// contiguous micro-panels. Each instruction-set unit includes this header and
// instantiates it with its own register width and blocking.
//
// Order of operations. The register tile is loaded from C, receives one
// multiply-add per k in ascending k, and is stored back; the next KC block
// loads what the previous one stored. Storing and reloading is exact, so every
// element of C gets exactly the chain fma(a[K-1], b[K-1], ... fma(a[0], b[0],
// c)) whatever the block sizes, the tile position or the thread owning it.
// A tile cut by the bottom edge runs the kernel for its own rows; one cut by
// the right edge runs on a copy of its part of C. A result C that holds
// nothing yet ("fresh") starts its tiles from +0 without reading C: the same
// chain as on a zero-filled C. Small products skip the packing and read A and
// B in place, through the same tiles.
//
// Like lanes.h, for the instruction-set units only.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "lanes.h"
#include "morvane/aligned_block.h"  // compiled at the baseline, whatever the unit's flags
#include "morvane/rounding.h"

namespace morvane::kernels {
namespace {

/// Row length of B (bytes) up to which small products read B in place.
constexpr std::size_t kUnpackedRowBytes = 512;
/// How many depth steps ahead the tiles fetch their A panel.
constexpr std::size_t kPrefetchSteps = 8;

/// The blocked product for element type T on instruction set Isa, whose
/// Blocking<T> supplies MR (tile rows), NV (registers per tile row), MC, KC, NC.
template <class Isa, class T>
struct BlockedGemm {
    using L = Lanes<Isa, T>;
    using reg = typename L::reg;
    using B = typename Isa::template Blocking<T>;
    static constexpr std::size_t MR = B::MR, NV = B::NV, NR = NV * L::count;
    static constexpr std::size_t MC = B::MC, KC = B::KC, NC = B::NC;
    static_assert(MC % MR == 0 && NC % NR == 0);

    /// The R x NR tile at c (row stride ldc) += A rows (R x kc) times B rows
    /// (kc x NR), one multiply-add per k in ascending k. Row p of B starts at
    /// b + p*ldb (ldb = NR for a packed panel). A is a packed panel (kc x MR,
    /// of which the first R rows count) or, when DirectA, rows of A itself
    /// with stride lda. The tile computed next, at address `next` (stride
    /// ldc), is fetched meanwhile: its loads open the chains, so their latency
    /// is not hidden by any work. (An address, not a pointer: near the end of
    /// C the fetch may reach past it, which is harmless for a prefetch.) With
    /// `fresh` the tile starts from +0 instead of C, which is not read.
    template <std::size_t R, bool DirectA>
    static void tile(std::size_t kc, const T *__restrict a, std::size_t lda, const T *__restrict b, std::size_t ldb,
                     T *__restrict c, std::size_t ldc, std::uintptr_t next, bool fresh) {
        reg acc[R][NV];
#pragma GCC unroll 32
        for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) acc[r][v] = fresh ? reg{} : L::load(c + r * ldc + v * L::count);
#pragma GCC unroll 32
        for (std::size_t r = 0; r < R; ++r) {  // into L2 only: L1 is kept for the panels
            __builtin_prefetch(reinterpret_cast<const void *>(next + r * ldc * sizeof(T)), 0, 2);
            __builtin_prefetch(reinterpret_cast<const void *>(next + (r * ldc + NR - 1) * sizeof(T)), 0, 2);
        }
        for (std::size_t p = 0; p < kc; ++p) {
            reg bv[NV];
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) bv[v] = L::load(b + v * L::count);
#pragma GCC unroll 32
            for (std::size_t r = 0; r < R; ++r) {
                const reg av = L::splat(DirectA ? a[r * lda] : a[r]);
#pragma GCC unroll 4
                for (std::size_t v = 0; v < NV; ++v) acc[r][v] = L::madd(av, bv[v], acc[r][v]);
            }
            if constexpr (!DirectA) {
                // The A panel streams from L2 while the B panel stays in L1.
                // (By address: near the panel's end the fetch reaches past it.)
                const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(a) + kPrefetchSteps * MR * sizeof(T);
                __builtin_prefetch(reinterpret_cast<const void *>(ahead), 0, 3);
                if constexpr (MR * sizeof(T) > 64) __builtin_prefetch(reinterpret_cast<const void *>(ahead + 64), 0, 3);
            }
            a += DirectA ? 1 : MR;
            b += ldb;
        }
#pragma GCC unroll 32
        for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) L::store(c + r * ldc + v * L::count, acc[r][v]);
    }

    /// tile<R, DirectA> for R = 1 .. MR, so that a tile cut by the bottom edge
    /// costs only its own rows.
    using TileFn = void (*)(std::size_t, const T *, std::size_t, const T *, std::size_t, T *, std::size_t,
                            std::uintptr_t, bool);
    struct TilesByRows {
        TileFn rows[MR];
    };
    template <bool DirectA, std::size_t... R>
    static constexpr TilesByRows tiles_by_rows(std::index_sequence<R...>) {
        return {{&tile<R + 1, DirectA>...}};
    }
    template <bool DirectA>
    static constexpr TilesByRows kTiles = tiles_by_rows<DirectA>(std::make_index_sequence<MR>{});

    /// Any tile, mr x nr of it inside C: the kernel on C itself unless the
    /// right edge cuts it; then on a copy, of which only the valid part goes
    /// back. (B must hold NR readable columns: padded when cut.)
    template <bool DirectA>
    static void any_tile(std::size_t kc, const T *a, std::size_t lda, const T *b, std::size_t ldb, T *c,
                         std::size_t ldc, std::size_t mr, std::size_t nr, std::uintptr_t next, bool fresh) {
        if (nr == NR) {
            if (mr == MR) tile<MR, DirectA>(kc, a, lda, b, ldb, c, ldc, next, fresh);
            else kTiles<DirectA>.rows[mr - 1](kc, a, lda, b, ldb, c, ldc, next, fresh);
            return;
        }
        alignas(64) T buf[MR * NR] = {};
        if (!fresh)
            for (std::size_t r = 0; r < mr; ++r)
                for (std::size_t j = 0; j < nr; ++j) buf[r * NR + j] = c[r * ldc + j];
        kTiles<DirectA>.rows[mr - 1](kc, a, lda, b, ldb, buf, NR, next, false);
        for (std::size_t r = 0; r < mr; ++r)
            for (std::size_t j = 0; j < nr; ++j) c[r * ldc + j] = buf[r * NR + j];
    }

    /// Rows [0, mc) x depths [0, kc) of A (row stride lda) as MR-row panels,
    /// each stored k-major; rows past mc are zero.
    static void pack_a(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, T *dst) {
        for (std::size_t i = 0; i < mc; i += MR) {
            const T *src = A + i * lda;
            if (mc - i >= MR) {
                // One column of the panel after the other: the stores stay
                // sequential while MR rows are read side by side.
                for (std::size_t p = 0; p < kc; ++p)
#pragma GCC unroll 32
                    for (std::size_t r = 0; r < MR; ++r) dst[p * MR + r] = src[r * lda + p];
            } else {
                const std::size_t mr = mc - i;
                for (std::size_t p = 0; p < kc; ++p)
                    for (std::size_t r = 0; r < MR; ++r) dst[p * MR + r] = r < mr ? src[r * lda + p] : T(0);
            }
            dst += MR * kc;
        }
    }

    /// Depths [0, kc) x columns [0, nc) of B (row stride ldb) as NR-column
    /// panels, each stored k-major; columns past nc are zero.
    static void pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *dst) {
        for (std::size_t j = 0; j < nc; j += NR) {
            const std::size_t nr = smaller(NR, nc - j);
            for (std::size_t p = 0; p < kc; ++p) {
                const T *src = B + p * ldb + j;
                T *out = dst + p * NR;
                if (nr == NR) {
                    __builtin_memcpy(out, src, NR * sizeof(T));
                } else {
                    for (std::size_t c = 0; c < nr; ++c) out[c] = src[c];
                    for (std::size_t c = nr; c < NR; ++c) out[c] = T(0);
                }
            }
            dst += NR * kc;
        }
    }

    /// Whether a product is small enough to skip packing: one depth block,
    /// and rows of B close enough that the KC x NR panel read in place keeps
    /// to few cache sets and pages.
    static bool unpacked(std::size_t m, std::size_t k, std::size_t ldb) {
        return k <= KC && m <= MC && ldb * sizeof(T) <= kUnpackedRowBytes;
    }

    /// The product without packing: tiles read A and B in place (B panels cut
    /// by the right edge are padded into a small buffer).
    static void run_unpacked(const T *A, std::size_t lda, const T *Bm, std::size_t ldb, T *C, std::size_t ldc,
                             std::size_t m, std::size_t k, std::size_t n, bool fresh) {
        alignas(64) T edge[KC * NR];
        for (std::size_t jr = 0; jr < n; jr += NR) {
            const std::size_t nr = smaller(NR, n - jr);
            const T *b = Bm + jr;
            std::size_t b_stride = ldb;
            if (nr < NR) {
                pack_b(b, ldb, k, nr, edge);
                b = edge;
                b_stride = NR;
            }
            for (std::size_t ir = 0; ir < m; ir += MR) {
                T *c = C + ir * ldc + jr;
                const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(c) + MR * ldc * sizeof(T);
                any_tile<true>(k, A + ir * lda, lda, b, b_stride, c, ldc, smaller(MR, m - ir), nr, next, fresh);
            }
        }
    }

    /// C block (mc x nc, mc <= MC) += A block (mc x kc) * the packed B block
    /// (kc x nc): packs A into packed_a, then runs the tiles column of tiles
    /// by column of tiles, so that each B panel stays in L1 while the A block
    /// streams from L2. With `fresh` the chains start from +0.
    static void macro(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b, std::size_t nc,
                      T *C, std::size_t ldc, bool fresh, T *packed_a) {
        pack_a(A, lda, mc, kc, packed_a);
        for (std::size_t jr = 0; jr < nc; jr += NR) {
            const T *b = packed_b + jr * kc;
            for (std::size_t ir = 0; ir < mc; ir += MR) {
                T *c = C + ir * ldc + jr;
                // The next tile down, or the top of the next column of tiles.
                const std::uintptr_t next = ir + MR < mc ? reinterpret_cast<std::uintptr_t>(c + MR * ldc)
                                                         : reinterpret_cast<std::uintptr_t>(C) + (jr + NR) * sizeof(T);
                any_tile<false>(kc, packed_a + ir * kc, 0, b, NR, c, ldc, smaller(MR, mc - ir), smaller(NR, nc - jr),
                                next, fresh);
            }
        }
    }

    /// C (m x n, row stride ldc) += A (m x k, stride lda) * B (k x n, stride ldb);
    /// with `fresh`, C = A * B without reading C (k >= 1). A sub-block of a
    /// larger product is this call on offset pointers.
    static void run(const T *A, std::size_t lda, const T *Bm, std::size_t ldb, T *C, std::size_t ldc, std::size_t m,
                    std::size_t k, std::size_t n, bool fresh) {
        if (m == 0 || n == 0 || k == 0) return;
        if (unpacked(m, k, ldb)) return run_unpacked(A, lda, Bm, ldb, C, ldc, m, k, n, fresh);
        const std::size_t kc_max = smaller(KC, k);
        const AlignedBlock packed_a(smaller(MC, round_up_to(m, MR)) * kc_max * sizeof(T), Fill::Unset);
        const AlignedBlock packed_b(smaller(NC, round_up_to(n, NR)) * kc_max * sizeof(T), Fill::Unset);
        for (std::size_t jc = 0; jc < n; jc += NC) {
            const std::size_t nc = smaller(NC, n - jc);
            for (std::size_t pc = 0; pc < k; pc += KC) {
                const std::size_t kc = smaller(KC, k - pc);
                pack_b(Bm + pc * ldb + jc, ldb, kc, nc, packed_b.as<T>());
                for (std::size_t ic = 0; ic < m; ic += MC)
                    macro(A + ic * lda + pc, lda, smaller(MC, m - ic), kc, packed_b.as<T>(), nc, C + ic * ldc + jc, ldc,
                          fresh && pc == 0, packed_a.as<T>());
            }
        }
    }
};

}  // namespace
}  // namespace morvane::kernels
