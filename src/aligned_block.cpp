// Aligned blocks, compiled at the library's baseline (see aligned_block.h).

#include "morvane/aligned_block.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "morvane/allocation_error.h"
#include "morvane/huge_pages.h"
#include "morvane/rounding.h"

namespace morvane {

AlignedBlock::AlignedBlock(std::size_t bytes, Fill fill, Placement placement) {
    if (bytes == 0) return;
    // No object may span more than PTRDIFF_MAX bytes (differences of pointers
    // into it would overflow), and no system has that much memory to give:
    // refused before any allocator sees the request.
    if (bytes > static_cast<std::size_t>(PTRDIFF_MAX) - huge_pages::kSize) throw BlockRefused(bytes);
    const bool zero = fill == Fill::Zeros;
    if (bytes >= huge_pages::kThreshold && placement == Placement::HugePageBoundary) {
        if (bytes > SIZE_MAX - huge_pages::kSize) throw BlockRefused(bytes);
        // calloc's fresh pages are zero already: zero-filling costs nothing
        // until a page is touched.
        base_ = zero ? std::calloc(1, bytes + huge_pages::kSize) : std::malloc(bytes + huge_pages::kSize);
        if (!base_) throw BlockRefused(bytes);
        data_ = reinterpret_cast<void *>(round_up_to(reinterpret_cast<std::uintptr_t>(base_), huge_pages::kSize));
    } else {
        const std::size_t rounded = round_up_to(bytes, kAlignment);
        if (rounded < bytes) throw BlockRefused(bytes);
        base_ = data_ = std::aligned_alloc(kAlignment, rounded);
        if (!base_) throw BlockRefused(bytes);
        if (zero) std::memset(base_, 0, rounded);
    }
    if (bytes >= huge_pages::kThreshold) huge_pages::advise(data_, bytes);
}

AlignedBlock::AlignedBlock(AlignedBlock &&other) noexcept
    : base_(std::exchange(other.base_, nullptr)), data_(std::exchange(other.data_, nullptr)) {}

AlignedBlock &AlignedBlock::operator=(AlignedBlock &&other) noexcept {
    if (this != &other) {
        std::free(base_);
        base_ = std::exchange(other.base_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

AlignedBlock::~AlignedBlock() { std::free(base_); }

void *AlignedBlock::release() noexcept {
    data_ = nullptr;
    return std::exchange(base_, nullptr);
}

}  // namespace morvane
