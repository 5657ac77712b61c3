// AlignedBlock, the storage under arrays, vectors and packing space: where a
// block starts, what fresh bytes hold, that every byte asked for is usable,
// and that memory no system has is a BlockRefused rather than a crash.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "morvane/aligned_block.h"
#include "morvane/aligned_buffer.h"
#include "morvane/allocation_error.h"
#include "morvane/huge_pages.h"
#include "morvane/malloc_allocator.h"

namespace {

using morvane::AlignedBlock;
using morvane::Fill;
using morvane::Placement;
namespace huge_pages = morvane::huge_pages;

// Turns a pointer into a number, so that alignment can be checked by taking a remainder.
std::uintptr_t address(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(AlignedBlock, StartsOnItsBoundaryHoldsWhatWasAskedAndEveryByteIsUsable) {
    // The sizes sit on both sides of the two edges that matter: 63, 64 and 65 around 64 bytes, and
    // one byte below and exactly at the huge-page threshold. The last one adds one and a half huge
    // pages and 7 bytes, so its length is no round multiple of anything.
    const std::size_t sizes[] = {1,
                                 63,
                                 64,
                                 65,
                                 4096,
                                 huge_pages::kThreshold - 1,
                                 huge_pages::kThreshold,
                                 huge_pages::kThreshold + 3 * huge_pages::kSize / 2 + 7};
    for (std::size_t bytes : sizes)
        for (Placement placement : {Placement::InPlace, Placement::HugePageBoundary})
            for (Fill fill : {Fill::Zeros, Fill::Unset}) {
                const std::string what = std::to_string(bytes) +
                                         (placement == Placement::InPlace ? " in place" : " huge") +
                                         (fill == Fill::Zeros ? " zeros" : " unset");
                const AlignedBlock block(bytes, fill, placement);
                auto *p = block.as<unsigned char>();
                // ASSERT rather than EXPECT, because the lines below read and write through p.
                ASSERT_NE(p, nullptr) << what;
                EXPECT_EQ(address(p) % AlignedBlock::kAlignment, 0u) << what;
                // The wider boundary is checked from kThreshold up; at kThreshold - 1 the same
                // placement is held to kAlignment alone.
                if (placement == Placement::HugePageBoundary && bytes >= huge_pages::kThreshold) {
                    EXPECT_EQ(address(p) % huge_pages::kSize, 0u) << what;
                }
                if (fill == Fill::Zeros) {
                    // Counting first gives one failure per block instead of one for each wrong
                    // byte. Unset blocks are not read before the memset below, as their contents
                    // are unspecified.
                    std::size_t nonzero = 0;
                    for (std::size_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
                    EXPECT_EQ(nonzero, 0u) << what;
                }
                std::memset(p, 0xa5, bytes);  // out of bounds shows under the sanitizers
                EXPECT_EQ(p[bytes - 1], 0xa5) << what;
            }
}

TEST(AlignedBlock, EmptyOwnsNothingAndMovesHandOver) {
    const AlignedBlock empty(0, Fill::Zeros);
    EXPECT_EQ(empty.data(), nullptr);
    AlignedBlock a(100, Fill::Zeros, Placement::HugePageBoundary);
    // Both moves must pass on this very address; an equal copy at another address would fail.
    void *const p = a.data();
    AlignedBlock b(std::move(a));
    EXPECT_EQ(b.data(), p);
    EXPECT_EQ(a.data(), nullptr);  // NOLINT(bugprone-use-after-move): what a move leaves is part of the contract
    a = std::move(b);
    EXPECT_EQ(a.data(), p);
    // After release() the caller owns the memory, so the test frees it itself. The block is left
    // null and has nothing more to free.
    void *const released = a.release();
    EXPECT_EQ(released, p);
    EXPECT_EQ(a.data(), nullptr);
    std::free(released);
}

TEST(AlignedBlock, MemoryNoSystemHasIsRefused) {
    for (Placement placement : {Placement::InPlace, Placement::HugePageBoundary}) {
        // SIZE_MAX - 10 lies so close to the top that rounding it up to a multiple of 64 would
        // wrap round to 0.
        for (std::size_t bytes : {SIZE_MAX / 2, SIZE_MAX - 10}) {
            try {
                const AlignedBlock block(bytes, Fill::Unset, placement);
                ADD_FAILURE() << bytes << " bytes were granted";
            } catch (const morvane::BlockRefused &e) {
                // The exception reports the size the caller asked for, not a rounded one.
                EXPECT_EQ(e.bytes(), bytes);
            }
        }
    }
}

TEST(AlignedBlock, BuffersAndVectorsBuiltOnIt) {
    morvane::AlignedBuffer<double> zeros(1000, morvane::AlignedBuffer<double>::Fill::Zeros);
    EXPECT_EQ(address(zeros.data()) % 64, 0u);
    for (std::size_t i = 0; i < zeros.size(); ++i) ASSERT_EQ(zeros[i], 0.0) << i;
    zeros[999] = 5.0;
    const morvane::AlignedBuffer<double> copy = zeros;
    EXPECT_NE(copy.data(), zeros.data());
    EXPECT_EQ(copy[999], 5.0);
    std::vector<std::int64_t, morvane::MallocAllocator<std::int64_t>> v(3000, 7);
    v.resize(10000, 8);
    EXPECT_EQ(v[2999], 7);
    EXPECT_EQ(v[9999], 8);
    // With 64-bit sizes this is 2^60 - 1 elements, or 2^63 - 8 bytes: few enough to pass the
    // vector's own length check, so the refusal comes from the allocator.
    EXPECT_THROW((std::vector<std::int64_t, morvane::MallocAllocator<std::int64_t>>(SIZE_MAX / 16)),
                 morvane::BlockRefused);
}

}  // namespace
