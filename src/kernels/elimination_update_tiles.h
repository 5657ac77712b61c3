#pragma once
// Register tiles of C <- C - A*B for the eliminations, shared by the
// instruction-set units of the packed update (elimination_update_*.cpp). Each
// unit includes this header and instantiates EliminationUpdateTiles with its
// register width and tile shape.
//
// Order of operations. A tile is loaded from C, and for each k in ascending
// order every element loses the product A[i][k]*B[k][j], rounded on its own
// before the subtraction (the build never contracts the two, and the tiles
// write no fused multiply-add). The tile is stored back, and the next depth block
// reloads what was stored, which is exact. So every element gets the
// sequence of operations of the scalar loop in rows.h, whatever the tile,
// the block or the thread that computes it.
//
// Like lanes.h, everything lives in an unnamed namespace: each unit gets its
// own copy compiled for its own instruction set.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvane::kernels {
namespace {

/// Tiles of MR rows by NV registers of `Bytes` bytes each.
template <std::size_t Bytes, std::size_t MRows, std::size_t NVecs, class T>
struct EliminationUpdateTiles {
    typedef T reg __attribute__((vector_size(Bytes)));
    static constexpr std::size_t lanes = Bytes / sizeof(T);
    static constexpr std::size_t MR = MRows, NV = NVecs, NR = NV * lanes;

    static reg load(const T *p) {
        reg r;
        std::memcpy(&r, p, sizeof r);
        return r;
    }
    static void store(T *p, reg r) { std::memcpy(p, &r, sizeof r); }
    static reg splat(T x) {
        reg r;
        for (std::size_t l = 0; l < lanes; ++l) r[l] = x;
        return r;
    }

    /// *p in every lane. On 256-bit registers a broadcast straight from
    /// memory, which takes only a load port: left to itself the compiler
    /// loads neighbouring entries of a packed panel as one vector and
    /// shuffles them apart, on the ports the products and subtractions need.
    static reg splat_at(const T *p) {
#if defined(__AVX2__)
        if constexpr (Bytes == 32) {
            if constexpr (sizeof(T) == 8) return reg(_mm256_broadcast_sd(reinterpret_cast<const double *>(p)));
            else return reg(_mm256_broadcast_ss(reinterpret_cast<const float *>(p)));
        }
#endif
        return splat(*p);
    }

    /// R rows x NR columns of C (row stride ldc) lose, for p = 0 .. kc-1, the
    /// products a[p*MR + r] * b[p*NR + j]: packed panels of A and B. The tile
    /// computed next, at address `next` (stride ldc), is fetched meanwhile, so
    /// that its loads do not open its chains with a wait. (An address, not a
    /// pointer: at the end of C the fetch may reach past it, which is
    /// harmless for a prefetch.)
    template <std::size_t R>
    static void tile(std::size_t kc, const T *__restrict a, const T *__restrict b, T *__restrict c, std::size_t ldc,
                     std::uintptr_t next) {
        reg acc[R][NV];
#pragma GCC unroll 16
        for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) acc[r][v] = load(c + r * ldc + v * lanes);
#pragma GCC unroll 16
        for (std::size_t r = 0; r < MR; ++r) {
            __builtin_prefetch(reinterpret_cast<const void *>(next + r * ldc * sizeof(T)), 1, 2);
            __builtin_prefetch(reinterpret_cast<const void *>(next + (r * ldc + NR - 1) * sizeof(T)), 1, 2);
        }
        for (std::size_t p = 0; p < kc; ++p) {
            reg bv[NV];
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) bv[v] = load(b + v * lanes);
#pragma GCC unroll 16
            for (std::size_t r = 0; r < R; ++r) {
                const reg av = splat_at(a + r);
#pragma GCC unroll 4
                for (std::size_t v = 0; v < NV; ++v) acc[r][v] = acc[r][v] - av * bv[v];
            }
            a += MR;
            b += NR;
        }
#pragma GCC unroll 16
        for (std::size_t r = 0; r < R; ++r)
#pragma GCC unroll 4
            for (std::size_t v = 0; v < NV; ++v) store(c + r * ldc + v * lanes, acc[r][v]);
    }

    using TileFn = void (*)(std::size_t, const T *, const T *, T *, std::size_t, std::uintptr_t);
    struct TilesByRows {
        TileFn rows[MR];
    };
    template <std::size_t... R>
    static constexpr TilesByRows tiles_by_rows(std::index_sequence<R...>) {
        return {{&tile<R + 1>...}};
    }
    static constexpr TilesByRows kTiles = tiles_by_rows(std::make_index_sequence<MR>{});

    /// A tile of which mr x nr lies inside C; one cut by the right edge runs
    /// on a copy, of which only the valid part goes back.
    static void any_tile(std::size_t kc, const T *a, const T *b, T *c, std::size_t ldc, std::size_t mr, std::size_t nr,
                         std::uintptr_t next) {
        if (nr == NR) {
            if (mr == MR) return tile<MR>(kc, a, b, c, ldc, next);
            return kTiles.rows[mr - 1](kc, a, b, c, ldc, next);
        }
        alignas(64) T buf[MR * NR] = {};
        for (std::size_t r = 0; r < mr; ++r)
            for (std::size_t j = 0; j < nr; ++j) buf[r * NR + j] = c[r * ldc + j];
        kTiles.rows[mr - 1](kc, a, b, buf, NR, next);
        for (std::size_t r = 0; r < mr; ++r)
            for (std::size_t j = 0; j < nr; ++j) c[r * ldc + j] = buf[r * NR + j];
    }

    /// Rows [0, m) x depths [0, kc) of A as MR-row panels stored k-major;
    /// rows past m are zero.
    static void pack_a(const T *A, std::size_t lda, std::size_t m, std::size_t kc, T *dst) {
        for (std::size_t i = 0; i < m; i += MR) {
            const T *src = A + i * lda;
            const std::size_t mr = m - i < MR ? m - i : MR;
            for (std::size_t p = 0; p < kc; ++p)
                for (std::size_t r = 0; r < MR; ++r) dst[p * MR + r] = r < mr ? src[r * lda + p] : T(0);
            dst += MR * kc;
        }
    }

    /// Depths [0, kc) x columns [0, n) of B as NR-column panels stored
    /// k-major; columns past n are zero.
    static void pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t n, T *dst) {
        for (std::size_t j = 0; j < n; j += NR) {
            const std::size_t nr = n - j < NR ? n - j : NR;
            for (std::size_t p = 0; p < kc; ++p) {
                const T *src = B + p * ldb + j;
                T *out = dst + p * NR;
                if (nr == NR) {
                    std::memcpy(out, src, NR * sizeof(T));
                } else {
                    for (std::size_t c = 0; c < nr; ++c) out[c] = src[c];
                    for (std::size_t c = nr; c < NR; ++c) out[c] = T(0);
                }
            }
            dst += NR * kc;
        }
    }

    /// C (m x n) loses packed A (m x kc, from its first panel) times packed B
    /// (kc x n, from its first panel): column of tiles by column of tiles, so
    /// that each B panel stays in the first-level cache while A streams.
    static void block(std::size_t kc, const T *packed_a, std::size_t m, const T *packed_b, std::size_t n, T *C,
                      std::size_t ldc) {
        for (std::size_t jr = 0; jr < n; jr += NR) {
            const T *b = packed_b + jr * kc;
            const std::size_t nr = n - jr < NR ? n - jr : NR;
            for (std::size_t ir = 0; ir < m; ir += MR) {
                T *c = C + ir * ldc + jr;
                // The next tile down, or the top of the next column of tiles.
                const std::uintptr_t next = ir + MR < m ? reinterpret_cast<std::uintptr_t>(c + MR * ldc)
                                                        : reinterpret_cast<std::uintptr_t>(C + jr + NR);
                any_tile(kc, packed_a + ir * kc, b, c, ldc, m - ir < MR ? m - ir : MR, nr, next);
            }
        }
    }

    /// Registers of one row of a back substitution's column block: enough
    /// independent chains to cover the subtraction's latency.
    static constexpr std::size_t kChainRegs = 8;
    static constexpr std::size_t kChainWidth = kChainRegs * lanes;

    /// The back substitution of a block of kChainWidth columns, X (n rows,
    /// stored one after the other): from the last row up, row i loses
    /// u[i][k]*X[k] for k = i+1 .. n-1 in ascending order, then is divided by
    /// u[i][i] (u: row stride ldu). Each row needs the rows below complete
    /// before its first term, so only the columns run side by side.
    static void back_substitute(const T *u, std::size_t ldu, T *X, std::size_t n) {
        for (std::size_t i = n; i-- > 0;) {
            reg acc[kChainRegs];
            T *x = X + i * kChainWidth;
#pragma GCC unroll 8
            for (std::size_t v = 0; v < kChainRegs; ++v) acc[v] = load(x + v * lanes);
            const T *row = u + i * ldu;
            for (std::size_t k = i + 1; k < n; ++k) {
                const reg av = splat_at(row + k);
                const T *xk = X + k * kChainWidth;
#pragma GCC unroll 8
                for (std::size_t v = 0; v < kChainRegs; ++v) acc[v] = acc[v] - av * load(xk + v * lanes);
            }
            const reg d = splat(row[i]);
#pragma GCC unroll 8
            for (std::size_t v = 0; v < kChainRegs; ++v) store(x + v * lanes, acc[v] / d);
        }
    }
};

}  // namespace
}  // namespace morvane::kernels
