#pragma once
// The transpose of a matrix into a fresh contiguous one: the elements only
// move, so every instruction set gives the same bits; only the speed differs.
// Each entry runs the kernel of the active kernel table (table.h).

#include <cstddef>
#include <type_traits>

#include "morvane/kernels/share.h"

namespace morvane::kernels {

/// out[j * r + i] = in[i * s0 + j * s1] for i < r, j < c, for elements of
/// `width` bytes (1, 4 or 8); strides are in elements, and out overlaps
/// nothing of in. Bands of rows are shared out over the threads `share`
/// lends.
void transpose_bytes(const void *in, std::size_t s0, std::size_t s1, void *out, std::size_t r, std::size_t c,
                     std::size_t width, const Share &share);

/// The same for elements of any of those widths, typed.
template <class T>
    requires(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8))
void transpose(const T *in, std::size_t s0, std::size_t s1, T *out, std::size_t r, std::size_t c,
               const Share &share = {}) {
    transpose_bytes(in, s0, s1, out, r, c, sizeof(T), share);
}

}  // namespace morvane::kernels
