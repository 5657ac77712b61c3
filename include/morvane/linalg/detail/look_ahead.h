#pragma once
// What LU and Cholesky share in their look-ahead: the width of the column
// blocks that take a panel's update while the next panel is eliminated, and
// the whole-matrix passes cut into bands of rows.

#include <algorithm>
#include <cstddef>

#include "morvane/parallel.h"
#include "morvane/rounding.h"

namespace morvane::detail {

/// Width of the column blocks that share a look-ahead update of `columns`
/// columns with `helpers` other threads: some four per thread, to share out
/// evenly, but no narrower than 128, since each block packs the multipliers
/// again.
inline std::size_t look_ahead_block(std::size_t columns, std::size_t helpers) {
    const std::size_t per_block = 4 * (helpers + 1) * 16;
    return std::max(std::size_t(128), ceil_div(columns, per_block) * 16);
}

/// body(r0, r1) over rows [0, n) in bands of 64, shared with `helpers` pool
/// threads: for the passes over a whole matrix that are no more than copies.
template <class F>
void share_row_bands(std::size_t n, std::size_t helpers, const F &body) {
    constexpr std::size_t kBand = 64;
    share_chunks(ceil_div(n, kBand), helpers,
                 [&](std::size_t b, std::size_t) { body(b * kBand, std::min(n, (b + 1) * kBand)); });
}

}  // namespace morvane::detail
