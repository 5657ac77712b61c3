#pragma once
// A std::vector allocator whose failures are always exceptions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "morvane/aligned_block.h"

namespace morvane {

/// Takes its blocks from AlignedBlock, in place, and so throws BlockRefused
/// (a std::bad_alloc) when memory is refused. Note that `vector(n)` and
/// `resize(n)` do not zero the new elements (below).
/// Sizes that come from callers (a sparse matrix's row count, say) may ask for
/// more memory than exists; the sanitizer runtime aborts on a failed operator
/// new but lets the C allocator return null, so going around operator new
/// keeps such a request a MemoryError in every build.
///
/// The huge pages inside large blocks are offered as such (aligned_block.h):
/// a large result is written once, front to back, and faulting it in 4 KiB
/// pages would cost more than computing it.
template <class T>
struct MallocAllocator {
    using value_type = T;

    MallocAllocator() noexcept = default;
    template <class U>
    MallocAllocator(const MallocAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T *>(AlignedBlock(n ? n * sizeof(T) : 1, Fill::Unset).release());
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
