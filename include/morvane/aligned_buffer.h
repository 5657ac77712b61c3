#pragma once
// Owning, zero-filled element storage on 64-byte boundaries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "morvane/huge_pages.h"

namespace morvane {

/// Contiguous storage of trivially copyable elements. The elements start on a
/// 64-byte boundary (2 MiB for large blocks) and the usable length is rounded
/// up to a multiple of that; zero elements own no block at all. Released with free().
template <class T>
class AlignedBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t alignment = 64;

    /// Largest element count whose byte size (rounded) stays addressable.
    static constexpr std::size_t max_size() noexcept {
        return (static_cast<std::size_t>(PTRDIFF_MAX) - alignment) / sizeof(T);
    }

    AlignedBuffer() noexcept = default;

    /// What fresh elements hold: zeros, or whatever the memory held (for
    /// callers that overwrite every element before anyone reads it).
    enum class Fill { Zeros, Unset };

    /// n elements. A count beyond max_size() throws std::length_error, memory
    /// the system refuses std::bad_alloc; callers that know what the storage
    /// is for check the count first and report both in their own terms.
    AlignedBuffer(std::size_t n, Fill fill) : size_(n) { allocate(n, fill == Fill::Zeros); }

    AlignedBuffer(const AlignedBuffer &other) : size_(other.size_) {
        allocate(size_, false);
        if (size_) std::memcpy(static_cast<void *>(ptr_), other.ptr_, size_ * sizeof(T));
    }
    AlignedBuffer(AlignedBuffer &&other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr)), base_(std::exchange(other.base_, nullptr)),
          size_(std::exchange(other.size_, 0)) {}
    AlignedBuffer &operator=(const AlignedBuffer &other) {
        if (this != &other) *this = AlignedBuffer(other);
        return *this;
    }
    AlignedBuffer &operator=(AlignedBuffer &&other) noexcept {
        if (this != &other) {
            std::free(base_);
            ptr_ = std::exchange(other.ptr_, nullptr);
            base_ = std::exchange(other.base_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~AlignedBuffer() { std::free(base_); }

    T *data() noexcept { return ptr_; }
    const T *data() const noexcept { return ptr_; }
    std::size_t size() const noexcept { return size_; }
    T &operator[](std::size_t i) noexcept { return ptr_[i]; }
    const T &operator[](std::size_t i) const noexcept { return ptr_[i]; }

private:
    /// Blocks from this size on are placed on huge-page boundaries and offered
    /// to the kernel as huge pages, so a fresh large array costs a few page
    /// faults instead of one per 4 KiB. They come from calloc, whose fresh
    /// pages are already zero: zero-filling them costs nothing until touched.
    static constexpr std::size_t huge_page = huge_pages::kSize;
    static constexpr std::size_t huge_threshold = huge_pages::kThreshold;

    void allocate(std::size_t n, bool zero) {
        if (n == 0) return;
        if (n > max_size()) throw std::length_error("AlignedBuffer: element count beyond max_size()");
        const std::size_t bytes = n * sizeof(T);
        if (bytes < huge_threshold) {
            const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
            base_ = std::aligned_alloc(alignment, rounded);
            if (!base_) throw std::bad_alloc();
            if (zero) std::memset(base_, 0, rounded);
            ptr_ = static_cast<T *>(base_);
            return;
        }
        const std::size_t rounded = (bytes + huge_page - 1) / huge_page * huge_page;
        base_ = zero ? std::calloc(1, rounded + huge_page) : std::malloc(rounded + huge_page);
        if (!base_) throw std::bad_alloc();
        const auto address = (reinterpret_cast<std::uintptr_t>(base_) + huge_page - 1) / huge_page * huge_page;
        ptr_ = reinterpret_cast<T *>(address);
        huge_pages::advise(ptr_, rounded);
    }

    T *ptr_ = nullptr;      // first element, on the alignment boundary
    void *base_ = nullptr;  // the block as allocated, released with free()
    std::size_t size_ = 0;
};

}  // namespace morvane
