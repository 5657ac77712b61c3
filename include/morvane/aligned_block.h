#pragma once
// The one way Morvane takes raw memory for arrays, packing space and scratch:
// blocks on 64-byte boundaries whose refusal is always an exception.

#include <cstddef>

namespace morvane {

/// What the bytes of a fresh block hold: zeros, or whatever the memory held
/// (for callers that write every byte before anything reads it).
enum class Fill { Zeros, Unset };

/// Where a large block (huge_pages::kThreshold bytes and more) starts. Either
/// way the whole huge pages inside it are offered to the kernel as such: a
/// large block is written once, front to back, and faulting it in 4 KiB pages
/// costs more than filling it. On a huge-page boundary, its first huge page
/// starts with it (for blocks written from the start and read by every
/// thread); in place, it is an ordinary block that std::free releases.
enum class Placement { InPlace, HugePageBoundary };

/// An owning block of bytes on a 64-byte boundary; zero bytes own nothing.
///
/// Every member but the accessor (one load, the same code on every
/// instruction set) is compiled once, in the library at its baseline: the
/// kernel units built for wider instruction sets use blocks too, and an
/// inline copy of theirs could stand in for everyone's at link time.
class AlignedBlock {
public:
    static constexpr std::size_t kAlignment = 64;

    AlignedBlock() noexcept = default;
    /// `bytes` bytes (a multiple of kAlignment usable at the end). Memory the
    /// system refuses throws BlockRefused, a std::bad_alloc.
    AlignedBlock(std::size_t bytes, Fill fill, Placement placement = Placement::InPlace);
    AlignedBlock(AlignedBlock &&other) noexcept;
    AlignedBlock &operator=(AlignedBlock &&other) noexcept;
    AlignedBlock(const AlignedBlock &) = delete;
    AlignedBlock &operator=(const AlignedBlock &) = delete;
    ~AlignedBlock();

    /// The first byte, null for an empty block.
    void *data() const noexcept { return data_; }
    /// The block as elements of T.
    template <class T>
    T *as() const noexcept {
        return static_cast<T *>(data_);
    }
    /// Hands the block of an in-place block over to the caller, who releases
    /// it with std::free(); the block is empty afterwards.
    void *release() noexcept;

private:
    void *base_ = nullptr;  // as allocated, released with std::free()
    void *data_ = nullptr;  // the first byte, on its boundary
};

}  // namespace morvane
