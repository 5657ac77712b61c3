#pragma once
// The blocked product of a vector unit, cut into chunks for several threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "morvane/huge_pages.h"
#include "morvane/kernels/share.h"
#include "gemm_units.h"

namespace morvane::kernels {

/// Work is shared out in about this many chunks per thread, so that a thread
/// that starts late, or runs slower, leaves its part to the others.
inline constexpr std::size_t kChunksPerThread = 4;

inline std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }
inline std::size_t round_up_to(std::size_t a, std::size_t b) { return ceil_div(a, b) * b; }

/// Uninitialised packing space on 64-byte boundaries, on huge pages when
/// large (packed B is read by every thread, many times); throws std::bad_alloc.
template <class T>
class PackBuffer {
public:
    explicit PackBuffer(std::size_t n) {
        const std::size_t bytes = (n ? n : 1) * sizeof(T);
        if (bytes < huge_pages::kThreshold) {
            base_ = std::aligned_alloc(64, round_up_to(bytes, 64));
            if (!base_) throw std::bad_alloc();
            data_ = static_cast<T *>(base_);
            return;
        }
        const std::size_t rounded = round_up_to(bytes, huge_pages::kSize);
        base_ = std::malloc(rounded + huge_pages::kSize);
        if (!base_) throw std::bad_alloc();
        data_ = reinterpret_cast<T *>(round_up_to(reinterpret_cast<std::uintptr_t>(base_), huge_pages::kSize));
        huge_pages::advise(data_, rounded);
    }
    PackBuffer(const PackBuffer &) = delete;
    PackBuffer &operator=(const PackBuffer &) = delete;
    ~PackBuffer() { std::free(base_); }
    T *data() const { return data_; }

private:
    void *base_ = nullptr;
    T *data_ = nullptr;
};

/// Panels of B packed per chunk when packing is shared out.
constexpr std::size_t kPanelsPerPackChunk = 8;
/// Packed B kept at once by a shared product (bytes): a whole moderate B, so
/// that its product needs one round, and one hand-over to the pool, only.
constexpr std::size_t kPackedBBudget = std::size_t(32) << 20;

/// The blocked product shared between the caller and the `share.helpers`
/// threads it lends.
///
/// B is cut into blocks of NC columns and depth steps of at most KC (steps of
/// equal size); a round takes one column block and as many of its depth
/// steps as the packed-B budget holds. In a round every thread takes chunks
/// from one common queue: first the packing of B, panel group by panel group
/// for every step of the round, then blocks of C (bands of rows, cut into
/// columns too when the rows are few), each of which runs through all the
/// round's steps in ascending order, packing its own rows of A into its own
/// scratch. A block waits for a step's B to be fully packed before using it;
/// all packing chunks come first in the queue, so they are all being run by
/// then. Each element of C belongs to one block, whose tiles give it its chain
/// in ascending k: the split never reaches into K.
template <class T, class Unit>
void shared_product(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh,
                    const Share &share) {
    const GemmBlocking bl = Unit::blocking();
    const std::size_t threads = share.helpers + 1, wanted = kChunksPerThread * threads;
    const std::size_t steps = ceil_div(K, bl.KC), depth = ceil_div(K, steps);  // equal steps
    const std::size_t nc_max = std::min(bl.NC, round_up_to(N, bl.NR)), step_size = depth * nc_max;
    const std::size_t steps_per_round = std::clamp<std::size_t>(kPackedBBudget / sizeof(T) / step_size, 1, steps);
    const std::size_t rows = std::min(bl.MC, round_up_to(ceil_div(M, wanted), bl.MR));
    const std::size_t row_blocks = ceil_div(M, rows), a_stride = round_up_to(rows, bl.MR) * depth;
    const std::size_t pack_cols = kPanelsPerPackChunk * bl.NR;
    PackBuffer<T> packed_b(steps_per_round * step_size);
    PackBuffer<T> packed_a(threads * a_stride);
    std::vector<std::atomic<std::size_t>> packed(steps_per_round);  // pack chunks done, per step of the round

    for (std::size_t jc = 0; jc < N; jc += bl.NC) {
        const std::size_t nc = std::min(bl.NC, N - jc);
        std::size_t col_blocks = row_blocks >= wanted ? 1 : std::min(ceil_div(wanted, row_blocks), ceil_div(nc, bl.NR));
        const std::size_t cols = round_up_to(ceil_div(nc, col_blocks), bl.NR);
        col_blocks = ceil_div(nc, cols);
        const std::size_t groups = ceil_div(nc, pack_cols);
        for (std::size_t first = 0; first < steps; first += steps_per_round) {
            const std::size_t count = std::min(steps_per_round, steps - first);
            for (std::size_t s = 0; s < count; ++s) packed[s].store(0);
            auto step_depth = [&](std::size_t s) {
                const std::size_t pc = (first + s) * depth;
                return std::pair{pc, std::min(depth, K - pc)};
            };
            share.run(count * groups + row_blocks * col_blocks, [&](std::size_t chunk, std::size_t slot) {
                if (chunk < count * groups) {
                    const std::size_t s = chunk / groups, j = chunk % groups * pack_cols;
                    const auto [pc, kc] = step_depth(s);
                    Unit::pack_b(B + pc * N + jc + j, N, kc, std::min(pack_cols, nc - j),
                                 packed_b.data() + s * step_size + j * kc);
                    if (packed[s].fetch_add(1) + 1 == groups) packed[s].notify_all();
                    return;
                }
                const std::size_t block = chunk - count * groups;
                const std::size_t i = block / col_blocks * rows, j = block % col_blocks * cols;
                for (std::size_t s = 0; s < count; ++s) {
                    for (std::size_t done = packed[s].load(); done < groups; done = packed[s].load())
                        packed[s].wait(done);
                    const auto [pc, kc] = step_depth(s);
                    Unit::macro(A + i * K + pc, K, std::min(rows, M - i), kc, packed_b.data() + s * step_size + j * kc,
                                std::min(cols, nc - j), C + i * N + jc + j, N, fresh && pc == 0,
                                packed_a.data() + slot * a_stride);
                }
            });
        }
    }
}

}  // namespace morvane::kernels
