// The dispatching entry of the transpose: the unit of the active kernel
// table for the element width, on bands of rows shared out over the threads
// lent.

#include "morvane/kernels/transpose.h"

#include "morvane/kernels/table.h"
#include "morvane/rounding.h"

namespace morvane::kernels {

namespace {

/// Rows of the input per shared band: a multiple of every register tile's
/// side, and some 8 bands at n = 2000, so that a late thread leaves its share
/// to the other. Each band writes its own columns of the output.
constexpr std::size_t kBand = 256;

}  // namespace

void transpose_bytes(const void *in, std::size_t s0, std::size_t s1, void *out, std::size_t r, std::size_t c,
                     std::size_t width, const Share &share) {
    const auto &kernels = active_kernels().transpose;
    const auto kernel = width == 1   ? kernels.of<std::uint8_t>().transpose
                        : width == 4 ? kernels.of<std::uint32_t>().transpose
                                     : kernels.of<std::uint64_t>().transpose;
    if (share.helpers == 0 || r <= kBand) return kernel(in, s0, s1, out, r, r, c);
    const auto *from = static_cast<const unsigned char *>(in);
    auto *to = static_cast<unsigned char *>(out);
    share.run(ceil_div(r, kBand), [&](std::size_t band, std::size_t) {
        const std::size_t i0 = band * kBand, rows = r - i0 < kBand ? r - i0 : kBand;
        kernel(from + i0 * s0 * width, s0, s1, to + i0 * width, r, rows, c);
    });
}

}  // namespace morvane::kernels
