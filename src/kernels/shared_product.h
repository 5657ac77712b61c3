#pragma once
// The blocked product of a vector unit, cut into chunks for several threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include "morvane/aligned_block.h"
#include "morvane/kernels/share.h"
#include "morvane/kernels/table.h"
#include "morvane/rounding.h"

namespace morvane::kernels {

/// Work is shared out in about this many chunks per thread, so that a thread
/// that starts late, or runs slower, leaves its part to the others.
inline constexpr std::size_t kChunksPerThread = 4;

/// Panels of B packed per chunk when packing is shared out.
constexpr std::size_t kPanelsPerPackChunk = 8;
/// Depth steps of packed B held at once: the one being used and the next,
/// packed meanwhile.
constexpr std::size_t kPackedSteps = 2;

/// The blocked product shared between the caller and the `share.helpers`
/// threads it lends.
///
/// B is cut into blocks of NC columns and, within each, depth steps of at most
/// KC (steps of equal size), taken one after the other; only kPackedSteps of
/// them are held packed at a time, in a ring. Each step's C is cut into blocks
/// (bands of rows, cut into columns too when the rows are few). All threads
/// take chunks from one queue, in order: the packing of a step's B, panel
/// group by panel group, comes halfway through the previous step's blocks, so
/// that it is done before the step starts and the buffer it overwrites was
/// left long before. Each element of C belongs to one block, whose chunk for
/// a step runs only after its chunk for the previous step (a chunk claimed
/// earlier): the element's chain grows in ascending k, and the split never
/// reaches into K. Every wait is for a chunk claimed earlier, which some
/// thread is running or has run, so none waits forever.
template <class T>
void shared_product(const ProductKernels<T> &unit, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                    std::size_t N, bool fresh, const Share &share) {
    const GemmBlocking bl = unit.blocking;
    const std::size_t threads = share.helpers + 1, wanted = kChunksPerThread * threads;
    const std::size_t steps = ceil_div(K, bl.KC), depth = ceil_div(K, steps);  // equal steps
    const std::size_t nc_max = std::min(bl.NC, round_up_to(N, bl.NR)), step_size = depth * nc_max;
    const std::size_t rows = std::min(bl.MC, round_up_to(ceil_div(M, wanted), bl.MR));
    const std::size_t row_blocks = ceil_div(M, rows), a_stride = round_up_to(rows, bl.MR) * depth;
    const std::size_t pack_cols = kPanelsPerPackChunk * bl.NR;

    // Column blocks of B and C, and how C's part of each is cut.
    struct Columns {
        std::size_t jc, nc, cols, blocks, groups, first_block;  // first_block: its blocks' progress counters
    };
    std::vector<Columns> columns;
    std::size_t block_count = 0;
    for (std::size_t jc = 0; jc < N; jc += bl.NC) {
        const std::size_t nc = std::min(bl.NC, N - jc);
        std::size_t col_blocks = row_blocks >= wanted ? 1 : std::min(ceil_div(wanted, row_blocks), ceil_div(nc, bl.NR));
        const std::size_t cols = round_up_to(ceil_div(nc, col_blocks), bl.NR);
        col_blocks = ceil_div(nc, cols);
        columns.push_back({jc, nc, cols, row_blocks * col_blocks, ceil_div(nc, pack_cols), block_count});
        block_count += row_blocks * col_blocks;
    }
    // Step t is depth step t % steps of column block t / steps.
    const std::size_t total_steps = columns.size() * steps;
    auto column_of = [&](std::size_t t) -> const Columns & { return columns[t / steps]; };
    auto step_depth = [&](std::size_t t) {
        const std::size_t pc = t % steps * depth;
        return std::pair{pc, std::min(depth, K - pc)};
    };
    auto packed_step = [&](T *buffers, std::size_t t) { return buffers + t % kPackedSteps * step_size; };

    enum class Kind : std::uint8_t { Pack, Block };
    struct Chunk {
        Kind kind;
        std::size_t step, index;  // panel group or block of the step
    };
    std::vector<Chunk> queue;
    auto queue_packing = [&](std::size_t t) {
        for (std::size_t g = 0; g < column_of(t).groups; ++g) queue.push_back({Kind::Pack, t, g});
    };
    queue_packing(0);
    for (std::size_t t = 0; t < total_steps; ++t) {
        const std::size_t blocks = column_of(t).blocks, half = ceil_div(blocks, 2);
        for (std::size_t b = 0; b < half; ++b) queue.push_back({Kind::Block, t, b});
        if (t + 1 < total_steps) queue_packing(t + 1);
        for (std::size_t b = half; b < blocks; ++b) queue.push_back({Kind::Block, t, b});
    }

    // On huge pages when large: packed B is read by every thread, many times.
    const AlignedBlock packed_b(std::min(kPackedSteps, total_steps) * step_size * sizeof(T), Fill::Unset,
                                Placement::HugePageBoundary);
    const AlignedBlock packed_a(threads * a_stride * sizeof(T), Fill::Unset, Placement::HugePageBoundary);
    std::vector<std::atomic<std::size_t>> packed(total_steps);    // panel groups packed, per step
    std::vector<std::atomic<std::size_t>> finished(total_steps);  // blocks done, per step
    std::vector<std::atomic<std::size_t>> progress(block_count);  // steps done, per block of a column block
    auto wait_for = [](std::atomic<std::size_t> &counter, std::size_t target) {
        for (std::size_t now = counter.load(); now < target; now = counter.load()) counter.wait(now);
    };
    auto count = [](std::atomic<std::size_t> &counter, std::size_t target) {
        if (counter.fetch_add(1) + 1 == target) counter.notify_all();
    };

    share.run(queue.size(), [&](std::size_t chunk, std::size_t slot) {
        const Chunk c = queue[chunk];
        const Columns &col = column_of(c.step);
        const auto [pc, kc] = step_depth(c.step);
        T *const step_b = packed_step(packed_b.as<T>(), c.step);
        if (c.kind == Kind::Pack) {
            if (c.step >= kPackedSteps) {  // the buffer's last user
                const std::size_t before = c.step - kPackedSteps;
                wait_for(finished[before], column_of(before).blocks);
            }
            const std::size_t j = c.index * pack_cols;
            unit.pack_b(B + pc * N + col.jc + j, N, kc, std::min(pack_cols, col.nc - j), step_b + j * kc);
            count(packed[c.step], col.groups);
            return;
        }
        const std::size_t col_blocks = col.blocks / row_blocks;
        const std::size_t i = c.index / col_blocks * rows, j = c.index % col_blocks * col.cols;
        std::atomic<std::size_t> &done_steps = progress[col.first_block + c.index];
        const std::size_t s = c.step % steps;
        wait_for(packed[c.step], col.groups);
        wait_for(done_steps, s);
        unit.macro(A + i * K + pc, K, std::min(rows, M - i), kc, step_b + j * kc, std::min(col.cols, col.nc - j),
                   C + i * N + col.jc + j, N, fresh && s == 0, packed_a.as<T>() + slot * a_stride);
        done_steps.store(s + 1);
        done_steps.notify_all();
        count(finished[c.step], col.blocks);
    });
}

}  // namespace morvane::kernels
