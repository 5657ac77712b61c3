#pragma once
// The sparse-rows kernel, compiled by each unit for its own register width.
// Like lanes.h, everything lives in an unnamed namespace and calls no inline
// library function, so that no unit's code can stand in for another's.
//
// Each lane is one column of the result row and performs exactly the scalar
// steps of that column: the entries in stored order, each a rounded product
// added to the running sum, a dense zero skipped. A block of columns stays in
// registers for the whole row, so the result is written once and never read
// back.
//
// Where two NaNs meet, the processor keeps the first operand's, and the
// compiler may swap the operands of a commutative operation. The product
// keeps the dense element's NaN and the sum the product's; the careful steps
// say so by making the other operand that same NaN. A lane that never sees a
// NaN ends as a number (a NaN, once in, stays), so a block is first computed
// without care and again with it only when some lane ends as NaN.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "lanes.h"

namespace morvane::kernels {
namespace {

/// One step of a column: sum + x*a unless x == 0, the NaN of x kept over
/// that of a, and the product's over the sum's.
template <class T>
inline T sparse_step(T acc, T x, T a) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (x == T(0)) return acc;
        const T p = x * (x != x ? x : a);
        return p + (p != p ? p : acc);
    } else {
        // A zero element adds zero: integers need no test.
        using U = typename LaneElement<T>::type;
        return static_cast<T>(static_cast<U>(x) * static_cast<U>(a) + static_cast<U>(acc));
    }
}

/// Columns [c0, c0 + U*W) of one row, U vectors of W lanes; with `Careful`,
/// every NaN comes out as the scalar steps leave it. Returns whether some
/// lane ended as NaN.
template <std::size_t Bytes, std::size_t U, bool Careful, class T, class I>
inline bool sparse_row_block(std::uint64_t begin, std::uint64_t end, const I *index, const T *values, const T *dense,
                             std::size_t n, std::size_t c0, T *out) noexcept {
    using E = typename LaneElement<T>::type;
    typedef E V __attribute__((vector_size(Bytes)));
    constexpr std::size_t W = Bytes / sizeof(T);
    V acc[U];
    for (V &v : acc) v = V{};
    for (std::uint64_t t = begin; t < end; ++t) {
        const T *row = dense + static_cast<std::size_t>(index[t]) * n + c0;
        const V a = V{} + static_cast<E>(values[t]);
        for (std::size_t u = 0; u < U; ++u) {
            V x;
            __builtin_memcpy(&x, row + u * W, sizeof(V));
            if constexpr (!std::is_floating_point_v<T>) {
                acc[u] = x * a + acc[u];
            } else if constexpr (Careful) {
                const V p = x * (x != x ? x : a);
                acc[u] = x != V{} ? p + (p != p ? p : acc[u]) : acc[u];
            } else {
                acc[u] = x != V{} ? x * a + acc[u] : acc[u];
            }
        }
    }
    bool nan = false;
    if constexpr (std::is_floating_point_v<T>) {
        for (std::size_t u = 0; u < U; ++u) {
            acc[u] = acc[u] == V{} ? V{} : acc[u];
            for (std::size_t l = 0; l < W; ++l) nan |= acc[u][l] != acc[u][l];
        }
        if (!Careful && nan) return true;
    }
    for (std::size_t u = 0; u < U; ++u) __builtin_memcpy(out + c0 + u * W, &acc[u], sizeof(V));
    return nan;
}

/// sparse_row_block, again with care where a NaN came out.
template <std::size_t Bytes, std::size_t U, class T, class I>
inline void sparse_row_columns(std::uint64_t begin, std::uint64_t end, const I *index, const T *values, const T *dense,
                               std::size_t n, std::size_t c0, T *out) noexcept {
    if (sparse_row_block<Bytes, U, false>(begin, end, index, values, dense, n, c0, out))
        sparse_row_block<Bytes, U, true>(begin, end, index, values, dense, n, c0, out);
}

template <std::size_t Bytes, class T, class I>
void sparse_rows_lanes(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows, const T *dense,
                       std::size_t n, T *out) noexcept {
    constexpr std::size_t W = Bytes / sizeof(T);
    constexpr std::size_t U = 4;
    for (std::size_t r = 0; r < rows; ++r, out += n) {
        const std::uint64_t begin = ptr[r], end = ptr[r + 1];
        std::size_t c = 0;
        for (; c + U * W <= n; c += U * W) sparse_row_columns<Bytes, U>(begin, end, index, values, dense, n, c, out);
        for (; c + W <= n; c += W) sparse_row_columns<Bytes, 1>(begin, end, index, values, dense, n, c, out);
        for (; c < n; ++c) {
            T acc = T(0);
            for (std::uint64_t t = begin; t < end; ++t)
                acc = sparse_step(acc, dense[static_cast<std::size_t>(index[t]) * n + c], values[t]);
            out[c] = acc == T(0) ? T(0) : acc;
        }
    }
}

}  // namespace
}  // namespace morvane::kernels

#define MORVANE_SPARSE_ROWS_UNIT(Bytes)                                                                       \
    template <class T, class I>                                                                               \
    void sparse_rows_times_dense(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows, \
                                 const T *dense, std::size_t n, T *out) noexcept {                            \
        sparse_rows_lanes<Bytes>(ptr, index, values, rows, dense, n, out);                                    \
    }                                                                                                         \
    MORVANE_SPARSE_ROWS_INSTANTIATE
