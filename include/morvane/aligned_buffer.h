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

namespace morvane {

/// Contiguous storage of trivially copyable elements. The block starts on a
/// 64-byte boundary and its allocated length is rounded up to a multiple of 64
/// bytes; zero elements own no block at all. Released with free().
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

    /// n zero-filled elements; a count beyond max_size() throws length_error(too_long).
    AlignedBuffer(std::size_t n, const char *too_long) : ptr_(allocate(n, too_long)), size_(n) {
        if (n) std::memset(static_cast<void *>(ptr_), 0, n * sizeof(T));
    }

    /// n elements left for the caller to overwrite completely before anyone reads them.
    static AlignedBuffer uninitialized(std::size_t n, const char *too_long) {
        AlignedBuffer b;
        b.ptr_ = allocate(n, too_long);
        b.size_ = n;
        return b;
    }

    AlignedBuffer(const AlignedBuffer &other) : ptr_(allocate(other.size_, "")), size_(other.size_) {
        if (size_) std::memcpy(static_cast<void *>(ptr_), other.ptr_, size_ * sizeof(T));
    }
    AlignedBuffer(AlignedBuffer &&other) noexcept
        : ptr_(std::exchange(other.ptr_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    AlignedBuffer &operator=(const AlignedBuffer &other) {
        if (this != &other) *this = AlignedBuffer(other);
        return *this;
    }
    AlignedBuffer &operator=(AlignedBuffer &&other) noexcept {
        if (this != &other) {
            std::free(ptr_);
            ptr_ = std::exchange(other.ptr_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~AlignedBuffer() { std::free(ptr_); }

    T *data() noexcept { return ptr_; }
    const T *data() const noexcept { return ptr_; }
    std::size_t size() const noexcept { return size_; }
    T &operator[](std::size_t i) noexcept { return ptr_[i]; }
    const T &operator[](std::size_t i) const noexcept { return ptr_[i]; }

private:
    static T *allocate(std::size_t n, const char *too_long) {
        if (n == 0) return nullptr;
        if (n > max_size()) throw std::length_error(too_long);
        std::size_t bytes = (n * sizeof(T) + alignment - 1) / alignment * alignment;
        void *p = std::aligned_alloc(alignment, bytes);
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }

    T *ptr_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace morvane
