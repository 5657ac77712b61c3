#pragma once
// A std::vector allocator whose failures are always exceptions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "morvane/allocation_error.h"
#include "morvane/huge_pages.h"

namespace morvane {

/// Allocates with malloc and throws BlockRefused (a std::bad_alloc) when it returns null.
/// Note that `vector(n)` and `resize(n)` do not zero the new elements (below).
/// Sizes that come from callers (a sparse matrix's row count, say) may ask for
/// more memory than exists; the sanitizer runtime aborts on a failed operator
/// new but lets malloc return null, so going through malloc keeps such a
/// request a MemoryError in every build.
///
/// The huge pages inside blocks of 4 MiB and more are marked for transparent
/// huge pages: a large result is written once, front to back, and faulting it
/// in 4 KiB pages would cost more than computing it. (The block itself comes
/// from plain malloc, which can hand it out again without new faults.)
template <class T>
struct MallocAllocator {
    using value_type = T;

    MallocAllocator() noexcept = default;
    template <class U>
    MallocAllocator(const MallocAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n ? n * sizeof(T) : 1;
        void *p = std::malloc(bytes);
        if (!p) throw BlockRefused(bytes);
        if (bytes >= huge_pages::kThreshold) huge_pages::advise(p, bytes);
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) noexcept { std::free(p); }

    /// Elements made without a value are default-initialised: `resize(n)` and
    /// `vector(n)` leave trivial elements unwritten, for callers that write
    /// every one of them (as Array's Uninitialized constructor does).
    /// Construction from values is the usual one.
    template <class U, class... Args>
    void construct(U *p, Args &&...args) {
        if constexpr (sizeof...(Args) == 0) ::new (static_cast<void *>(p)) U;
        else ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const MallocAllocator<U> &) const noexcept {
        return true;
    }
};

}  // namespace morvane
