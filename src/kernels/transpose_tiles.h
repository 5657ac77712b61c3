#pragma once
// The transpose on registers of `Bytes` bytes, for the unit that includes
// this header. Contiguous rows of 4- and 8-byte elements go through square
// register tiles of L = Bytes / sizeof(U) rows: L loads, log2(L) rounds of
// swapping blocks between pairs of registers, L stores, so that every access
// is a whole register. Strided rows, single bytes and the edges the tiles leave go
// element by element, through square tiles of the cache.
//
// Everything lives in an unnamed namespace and calls builtins rather than
// library functions, like lanes.h, so that no unit's code can stand in for
// another's at link time.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace morvane::kernels {
namespace {

template <std::size_t Bytes, class U>
struct TransposeTiles {
    /// Elements are moved as unsigned integers of their width, whatever
    /// their type; the alias keeps that legal.
    typedef U Element __attribute__((may_alias));
    typedef U V __attribute__((vector_size(Bytes)));
    static constexpr std::size_t L = Bytes / sizeof(U);
    static constexpr bool in_registers = sizeof(U) >= 4 && L >= 2;
    /// Side of the square blocks the register tiles go through: a block of
    /// the input and one of the output stay in the first-level cache.
    static constexpr std::size_t kBlock = 256 / sizeof(U) > L ? 256 / sizeof(U) : L;
    /// Side of the square tiles of the element-by-element path.
    static constexpr std::size_t kTile = 32;

    /// out[j * ldo + i] = in[i * s0 + j * s1] for i < r, j < c.
    static void transpose(const void *from, std::size_t s0, std::size_t s1, void *to, std::size_t ldo, std::size_t r,
                          std::size_t c) noexcept {
        const Element *in = static_cast<const Element *>(from);
        Element *out = static_cast<Element *>(to);
        if constexpr (in_registers) {
            if (s1 == 1) return by_registers(in, s0, out, ldo, r, c);
        }
        if (s1 == 1) by_elements(in, s0, 1, out, ldo, 0, r, 0, c);  // unit step known
        else by_elements(in, s0, s1, out, ldo, 0, r, 0, c);
    }

private:
    /// out[j * ldo + i] = in[i * s0 + j * s1] for i in [i0, i1), j in [j0, j1),
    /// writing each output row's run contiguously, a tile at a time.
    static void by_elements(const Element *in, std::size_t s0, std::size_t s1, Element *out, std::size_t ldo,
                            std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) noexcept {
        for (std::size_t ti = i0; ti < i1; ti += kTile) {
            const std::size_t te = i1 - ti < kTile ? i1 : ti + kTile;
            for (std::size_t tj = j0; tj < j1; tj += kTile) {
                const std::size_t tf = j1 - tj < kTile ? j1 : tj + kTile;
                for (std::size_t j = tj; j < tf; ++j)
                    for (std::size_t i = ti; i < te; ++i) out[j * ldo + i] = in[i * s0 + j * s1];
            }
        }
    }

    /// Lane k of the row with bit h clear, and of its partner h rows down,
    /// after the round that swaps their off-diagonal blocks of h lanes: the
    /// first takes its own first half of each block pair and the partner's
    /// first half, the partner the two second halves.
    static constexpr int kept_lane(std::size_t k, std::size_t h) {
        return static_cast<int>(k % (2 * h) < h ? k : L + k - h);
    }
    static constexpr int partner_lane(std::size_t k, std::size_t h) {
        return static_cast<int>(k % (2 * h) < h ? k + h : L + k);
    }

    template <std::size_t H, std::size_t... K>
    static void swap_blocks(V &a, V &b, std::index_sequence<K...>) noexcept {
        const V first = __builtin_shufflevector(a, b, kept_lane(K, H)...);
        b = __builtin_shufflevector(a, b, partner_lane(K, H)...);
        a = first;
    }

    /// One round for every row pair h apart, then the rounds for h / 2 down
    /// to single lanes: the halves first, so that only the first round moves
    /// lanes across the register's 128-bit lanes.
    /// Unrolled whole, so that the rows stay in registers.
    template <std::size_t H>
    static void rounds(V (&rows)[L]) noexcept {
#pragma GCC unroll 64
        for (std::size_t i = 0; i < L; ++i)
            if (!(i & H)) swap_blocks<H>(rows[i], rows[i + H], std::make_index_sequence<L>{});
        if constexpr (H > 1) rounds<H / 2>(rows);
    }

    /// The L x L tile at `in` (row stride s0) into `out` (row stride ldo): each
    /// round swaps the off-diagonal blocks of every block pair, from halves
    /// down to single lanes.
    static void tile(const Element *in, std::size_t s0, Element *out, std::size_t ldo) noexcept {
        V rows[L];
#pragma GCC unroll 64
        for (std::size_t i = 0; i < L; ++i) __builtin_memcpy(&rows[i], in + i * s0, Bytes);
        rounds<L / 2>(rows);
#pragma GCC unroll 64
        for (std::size_t j = 0; j < L; ++j) __builtin_memcpy(out + j * ldo, &rows[j], Bytes);
    }

    static void by_registers(const Element *in, std::size_t s0, Element *out, std::size_t ldo, std::size_t r,
                             std::size_t c) noexcept {
        const std::size_t rows = r - r % L, cols = c - c % L;
        for (std::size_t b0 = 0; b0 < rows; b0 += kBlock) {
            const std::size_t b1 = rows - b0 < kBlock ? rows : b0 + kBlock;
            for (std::size_t d0 = 0; d0 < cols; d0 += kBlock) {
                const std::size_t d1 = cols - d0 < kBlock ? cols : d0 + kBlock;
                for (std::size_t i = b0; i < b1; i += L)
                    for (std::size_t j = d0; j < d1; j += L) tile(in + i * s0 + j, s0, out + j * ldo + i, ldo);
            }
        }
        // The edges: the last c % L columns of every row, then the last
        // r % L rows of the others.
        if (cols < c) by_elements(in, s0, 1, out, ldo, 0, r, cols, c);
        if (rows < r) by_elements(in, s0, 1, out, ldo, rows, r, 0, cols);
    }
};

}  // namespace
}  // namespace morvane::kernels
