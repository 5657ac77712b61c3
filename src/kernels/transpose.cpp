// The dispatching entry of the transpose: the unit of the active kernel
// table for the element width.

#include "morvane/kernels/transpose.h"

#include "morvane/kernels/table.h"

namespace morvane::kernels {

void transpose_bytes(const void *in, std::size_t s0, std::size_t s1, void *out, std::size_t r, std::size_t c,
                     std::size_t width) noexcept {
    const auto &kernels = active_kernels().transpose;
    if (width == 1) kernels.of<std::uint8_t>().transpose(in, s0, s1, out, r, c);
    else if (width == 4) kernels.of<std::uint32_t>().transpose(in, s0, s1, out, r, c);
    else kernels.of<std::uint64_t>().transpose(in, s0, s1, out, r, c);
}

}  // namespace morvane::kernels
