#pragma once
// Walking strided and broadcast operands: the broadcast rule for shapes, the
// per-dimension steps of an operand inside a broadcast result, and the walk
// over the positions of an index space with running offsets. Hot loops keep
// their own contiguous or strided inner loop; the walk only advances rows.

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>

#include "morvane/array.h"

namespace morvane {

/// Shape of the result of combining shapes a and b: aligned at their right
/// ends, a missing extent counting as 1, an extent of 1 taking the other's.
/// Any other pair of extents throws std::invalid_argument(incompatible).
inline Shape broadcast_extents(std::span<const std::size_t> a, std::span<const std::size_t> b,
                               const char *incompatible) {
    const std::size_t na = a.size(), nb = b.size();
    const std::size_t n = na > nb ? na : nb;
    Shape out(n);
    for (std::size_t k = 0; k < n; ++k) {  // k-th position from the right
        const std::size_t x = k < na ? a[na - 1 - k] : 1;
        const std::size_t y = k < nb ? b[nb - 1 - k] : 1;
        if (x != y && x != 1 && y != 1) throw std::invalid_argument(incompatible);
        out[n - 1 - k] = x == 1 ? y : x;
    }
    return out;
}

/// An operand's step at each of the out_ndim positions of a broadcast result
/// in which its dimensions sit right-aligned: its stride, or 0 where it lacks
/// the dimension or stretches an extent of 1, which is how one element (or
/// slice) serves a whole broadcast dimension.
inline Shape broadcast_steps(std::span<const std::size_t> extents, std::span<const std::size_t> strides,
                             std::size_t out_ndim) {
    Shape steps(out_ndim, 0);
    const std::size_t skipped = out_ndim - extents.size();
    for (std::size_t i = 0; i < extents.size(); ++i)
        if (extents[i] != 1) steps[i + skipped] = strides[i];
    return steps;
}

/// Storage offset in an operand (shape, strides in elements) of the element
/// that meets the output multi-index idx of an out_ndim-dimensional result.
inline std::size_t broadcast_offset(const Shape &shape, const Shape &strides, const Shape &idx, std::size_t out_ndim) {
    const Shape steps = broadcast_steps(shape, strides, out_ndim);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < out_ndim; ++k) offset += steps[k] * idx[k];
    return offset;
}

/// Calls f(t, offsets) for the positions t in [first, last) of the index
/// space `extent`, in row-major order (last dimension fastest). offsets[n]
/// starts at base[n] plus operand n's offset of position `first`, and moves
/// by steps[n][d] when index d advances.
///
/// An offset only ever moves between positions that are visited, or back to
/// the start of a dimension: it never passes beyond the last position of a
/// dimension, so with signed offsets every value it takes is the offset of a
/// real position and no sum can overflow where the positions themselves fit.
template <class Offset, std::size_t N, class F>
void walk_positions(std::span<const std::size_t> extent, const std::array<std::span<const Offset>, N> &steps,
                    std::array<Offset, N> base, std::size_t first, std::size_t last, F &&f) {
    if (first >= last) return;  // also keeps an empty index space from dividing by its zero extent
    const std::size_t nd = extent.size();
    Shape index(nd, 0);
    std::size_t rest = first;
    for (std::size_t d = nd; d-- > 0;) {
        index[d] = rest % extent[d];
        rest /= extent[d];
        for (std::size_t n = 0; n < N; ++n) base[n] += static_cast<Offset>(index[d]) * steps[n][d];
    }
    for (std::size_t t = first; t < last; ++t) {
        f(t, static_cast<const std::array<Offset, N> &>(base));
        if (t + 1 == last) break;
        for (std::size_t d = nd; d-- > 0;) {
            if (++index[d] < extent[d]) {
                for (std::size_t n = 0; n < N; ++n) base[n] += steps[n][d];
                break;
            }
            for (std::size_t n = 0; n < N; ++n) base[n] -= steps[n][d] * static_cast<Offset>(extent[d] - 1);
            index[d] = 0;
        }
    }
}

/// Calls row(r, offsets) for every row r of the index space `extent` (each
/// position of all dimensions but the last), in row-major order; offsets[n]
/// is operand n's offset of the row's first element, steps[n] its steps per
/// dimension. The caller walks each row with its own inner loop.
template <class Offset, std::size_t N, class F>
void walk_rows(std::span<const std::size_t> extent, const std::array<std::span<const Offset>, N> &steps,
               const std::array<Offset, N> &base, F &&row) {
    const std::size_t outer = extent.empty() ? 0 : extent.size() - 1;
    std::size_t rows = 1;
    for (std::size_t d = 0; d < outer; ++d) rows *= extent[d];  // the extents of an existing array
    std::array<std::span<const Offset>, N> outer_steps;
    for (std::size_t n = 0; n < N; ++n) outer_steps[n] = steps[n].first(outer);
    walk_positions(extent.first(outer), outer_steps, base, 0, rows, row);
}

}  // namespace morvane
