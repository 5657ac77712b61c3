#pragma once
// A std::vector allocator whose failures are always exceptions.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace morvane {

/// Allocates with malloc and throws std::bad_alloc when it returns null.
/// Sizes that come from callers (a sparse matrix's row count, say) may ask for
/// more memory than exists; the sanitizer runtime aborts on a failed operator
/// new but lets malloc return null, so going through malloc keeps such a
/// request a MemoryError in every build.
template <class T>
struct MallocAllocator {
    using value_type = T;

    MallocAllocator() noexcept = default;
    template <class U>
    MallocAllocator(const MallocAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_array_new_length();
        void *p = std::malloc(n ? n * sizeof(T) : 1);
        if (!p) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { std::free(p); }

    template <class U>
    bool operator==(const MallocAllocator<U> &) const noexcept {
        return true;
    }
};

}  // namespace morvane
