#pragma once
// Transparent huge pages for large blocks: a large block is written once,
// front to back, and faulting it in 4 KiB pages would cost more than
// computing it.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace morvane::huge_pages {

/// The huge page size, and the block size from which a block is worth
/// placing on huge pages.
inline constexpr std::size_t kSize = std::size_t(2) << 20;
inline constexpr std::size_t kThreshold = std::size_t(4) << 20;

/// Offers the whole huge pages inside [p, p + bytes) to the kernel as huge
/// pages. Advice only: a refusal changes nothing.
inline void advise(void *p, std::size_t bytes) noexcept {
    const auto first = (reinterpret_cast<std::uintptr_t>(p) + kSize - 1) & ~(kSize - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kSize - 1);
    if (first < last) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace morvane::huge_pages
