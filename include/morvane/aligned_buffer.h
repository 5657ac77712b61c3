#pragma once
// Owning, zero-filled element storage on 64-byte boundaries.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "morvane/aligned_block.h"

namespace morvane {

/// Contiguous storage of trivially copyable elements, in an AlignedBlock:
/// the elements start on a 64-byte boundary, large blocks on a huge-page
/// boundary (a fresh large array then costs a few page faults instead of one
/// per 4 KiB); zero elements own no block at all.
template <class T>
class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t alignment = AlignedBlock::kAlignment;

    /// Largest element count whose byte size (rounded) stays addressable.
    static constexpr std::size_t max_size() noexcept {
        return (static_cast<std::size_t>(PTRDIFF_MAX) - alignment) / sizeof(T);
    }

    AlignedBuffer() noexcept = default;

    /// What fresh elements hold: zeros, or whatever the memory held (for
    /// callers that overwrite every element before anyone reads it).
    using Fill = morvane::Fill;

    /// n elements. A count beyond max_size() throws std::length_error, memory
    /// the system refuses std::bad_alloc; callers that know what the storage
    /// is for check the count first and report both in their own terms.
    AlignedBuffer(std::size_t n, Fill fill) : block_(checked_bytes(n), fill, Placement::HugePageBoundary), size_(n) {}

    AlignedBuffer(const AlignedBuffer &other) : AlignedBuffer(other.size_, Fill::Unset) {
        if (size_) std::memcpy(block_.data(), other.block_.data(), size_ * sizeof(T));
    }
    AlignedBuffer(AlignedBuffer &&other) noexcept
        : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
    AlignedBuffer &operator=(const AlignedBuffer &other) {
        if (this != &other) *this = AlignedBuffer(other);
        return *this;
    }
    AlignedBuffer &operator=(AlignedBuffer &&other) noexcept {
        if (this != &other) {
            block_ = std::move(other.block_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    T *data() noexcept { return static_cast<T *>(block_.data()); }
    const T *data() const noexcept { return static_cast<const T *>(block_.data()); }
    std::size_t size() const noexcept { return size_; }
    T &operator[](std::size_t i) noexcept { return data()[i]; }
    const T &operator[](std::size_t i) const noexcept { return data()[i]; }

private:
    static std::size_t checked_bytes(std::size_t n) {
        if (n > max_size()) throw std::length_error("AlignedBuffer: element count beyond max_size()");
        return n * sizeof(T);
    }

    AlignedBlock block_;
    std::size_t size_ = 0;
};

}  // namespace morvane
