// The dispatching entry of the packed update: the unit of the active kernel
// table, the packing, and the blocks of C handed to the threads.

#include "morvane/kernels/elimination_update.h"

#include "morvane/aligned_block.h"
#include "morvane/kernels/table.h"
#include "morvane/rounding.h"

namespace morvane::kernels {

namespace {

/// Depth of one packed block: a KC x NR panel of B stays in the first-level
/// cache while the tiles of a row block pass over it.
constexpr std::size_t kDepthBlock = 256;
/// Tile rows and tile columns of one block of C: its rows of packed A (some
/// 200 KiB at the full depth) stay in the second-level cache.
constexpr std::size_t kTilesDown = 8, kTilesAcross = 16;
/// Panels packed by one chunk of the packing.
constexpr std::size_t kPanelsPerPack = 8;
/// Row blocks per slab of packed A on the calling thread alone.
constexpr std::size_t kSlabBlocks = 4;

template <class T>
const EliminationUpdateUnit<T> &active_unit() noexcept {
    return active_kernels().packed_update.of<T>();
}

/// Packing space that each thread keeps for the pieces it runs alone: updates
/// on the calling thread, blocks of a back substitution. A factorisation runs
/// many of them one after another; allocating their space afresh each time
/// leaves the allocator's heaps holding freed blocks of every size, several
/// MiB at n = 2000, for as long as the process lives.
class KeptSpace {
public:
    /// Larger spaces are allocated for their call alone.
    static constexpr std::size_t kKeptBytes = std::size_t(2) << 20;

    /// The kept space, grown to `bytes` (64-byte aligned), or null when it is
    /// lent out already or `bytes` is too large to keep.
    char *lend(std::size_t bytes) {
        if (lent_ || bytes > kKeptBytes) return nullptr;
        if (bytes > capacity_) {
            space_ = AlignedBlock(bytes, Fill::Unset);
            capacity_ = bytes;
        }
        lent_ = true;
        return space_.as<char>();
    }
    void give_back() noexcept { lent_ = false; }

private:
    AlignedBlock space_;
    std::size_t capacity_ = 0;
    bool lent_ = false;
};

thread_local KeptSpace kept_space;

/// `bytes` of space on 64-byte boundaries for one call: the calling thread's
/// kept space where it can be had, otherwise space of the call's own.
class Scratch {
public:
    explicit Scratch(std::size_t bytes) : p_(kept_space.lend(bytes > 0 ? bytes : 1)) {
        if (!p_) own_ = AlignedBlock(bytes > 0 ? bytes : 1, Fill::Unset), p_ = own_.as<char>();
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() {
        if (!own_.data()) kept_space.give_back();
    }
    char *get() const { return p_; }

private:
    AlignedBlock own_;
    char *p_;
};

/// The packed update on the calling thread alone. The multipliers are packed
/// a slab of row blocks at a time, so that threads updating column blocks
/// side by side (each on its own thread) hold a few hundred KiB each instead
/// of every row of A at the full depth. The order per element is unchanged:
/// depth blocks ascend, and every block of C runs all of one before the next.
template <class T>
void update_by_slabs(const EliminationUpdateUnit<T> &unit, T *C, std::size_t ldc, const T *A, std::size_t lda,
                     const T *B, std::size_t ldb, std::size_t rows, std::size_t cols, std::size_t depth) {
    const std::size_t MR = unit.MR, NR = unit.NR;
    const std::size_t kc_max = depth < kDepthBlock ? depth : kDepthBlock;
    const std::size_t a_panels = ceil_div(rows, MR), b_panels = ceil_div(cols, NR);
    const std::size_t slab_panels = kSlabBlocks * kTilesDown;
    // A's slab, then B's panels from the next 64-byte boundary.
    const std::size_t a_bytes =
        round_up_to((a_panels < slab_panels ? a_panels : slab_panels) * MR * kc_max * sizeof(T), 64);
    const Scratch space(a_bytes + b_panels * NR * kc_max * sizeof(T));
    T *const packed_a = reinterpret_cast<T *>(space.get());
    T *const packed_b = reinterpret_cast<T *>(space.get() + a_bytes);
    for (std::size_t k0 = 0; k0 < depth; k0 += kDepthBlock) {
        const std::size_t kc = depth - k0 < kDepthBlock ? depth - k0 : kDepthBlock;
        for (std::size_t j = 0; j < cols; j += kPanelsPerPack * NR) {
            const std::size_t count = cols - j < kPanelsPerPack * NR ? cols - j : kPanelsPerPack * NR;
            unit.pack_b(B + k0 * ldb + j, ldb, kc, count, packed_b + j * kc);
        }
        for (std::size_t s0 = 0; s0 < rows; s0 += slab_panels * MR) {
            const std::size_t slab_rows = rows - s0 < slab_panels * MR ? rows - s0 : slab_panels * MR;
            unit.pack_a(A + s0 * lda + k0, lda, slab_rows, kc, packed_a);
            for (std::size_t i = 0; i < slab_rows; i += kTilesDown * MR) {
                const std::size_t m = slab_rows - i < kTilesDown * MR ? slab_rows - i : kTilesDown * MR;
                for (std::size_t j = 0; j < cols; j += kTilesAcross * NR) {
                    const std::size_t n = cols - j < kTilesAcross * NR ? cols - j : kTilesAcross * NR;
                    unit.block(kc, packed_a + i * kc, m, packed_b + j * kc, n, C + (s0 + i) * ldc + j, ldc);
                }
            }
        }
    }
}

}  // namespace

template <class T>
void elimination_update(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                        std::size_t rows, std::size_t cols, std::size_t depth, const Share &share) {
    if (rows == 0 || cols == 0 || depth == 0) return;
    const EliminationUpdateUnit<T> &unit = active_unit<T>();
    if (share.helpers == 0 || share.runner == nullptr)
        return update_by_slabs(unit, C, ldc, A, lda, B, ldb, rows, cols, depth);
    const std::size_t MR = unit.MR, NR = unit.NR;
    const std::size_t kc_max = depth < kDepthBlock ? depth : kDepthBlock;
    const std::size_t a_panels = ceil_div(rows, MR), b_panels = ceil_div(cols, NR);
    const AlignedBlock packed_a(a_panels * MR * kc_max * sizeof(T), Fill::Unset);
    const AlignedBlock packed_b(b_panels * NR * kc_max * sizeof(T), Fill::Unset);
    const std::size_t a_packs = ceil_div(a_panels, kPanelsPerPack), b_packs = ceil_div(b_panels, kPanelsPerPack);
    const std::size_t row_blocks = ceil_div(a_panels, kTilesDown), col_blocks = ceil_div(b_panels, kTilesAcross);
    // Depth blocks follow one another in ascending order; within one, every
    // block of C runs all of its depth, so each element sees its k in order.
    for (std::size_t k0 = 0; k0 < depth; k0 += kDepthBlock) {
        const std::size_t kc = depth - k0 < kDepthBlock ? depth - k0 : kDepthBlock;
        share.run(a_packs + b_packs, [&](std::size_t chunk, std::size_t) {
            if (chunk < a_packs) {
                const std::size_t i = chunk * kPanelsPerPack * MR, m = rows - i;
                const std::size_t count = m < kPanelsPerPack * MR ? m : kPanelsPerPack * MR;
                unit.pack_a(A + i * lda + k0, lda, count, kc, packed_a.as<T>() + i * kc);
            } else {
                const std::size_t j = (chunk - a_packs) * kPanelsPerPack * NR, n = cols - j;
                const std::size_t count = n < kPanelsPerPack * NR ? n : kPanelsPerPack * NR;
                unit.pack_b(B + k0 * ldb + j, ldb, kc, count, packed_b.as<T>() + j * kc);
            }
        });
        share.run(row_blocks * col_blocks, [&](std::size_t chunk, std::size_t) {
            const std::size_t i = chunk / col_blocks * kTilesDown * MR, j = chunk % col_blocks * kTilesAcross * NR;
            const std::size_t m = rows - i < kTilesDown * MR ? rows - i : kTilesDown * MR;
            const std::size_t n = cols - j < kTilesAcross * NR ? cols - j : kTilesAcross * NR;
            unit.block(kc, packed_a.as<T>() + i * kc, m, packed_b.as<T>() + j * kc, n, C + i * ldc + j, ldc);
        });
    }
}

template <class T>
void back_substitute_packed(const T *U, std::size_t ldu, T *X, std::size_t ldx, std::size_t n, std::size_t r,
                            const Share &share) {
    if (n == 0 || r == 0) return;
    const EliminationUpdateUnit<T> &unit = active_unit<T>();
    const std::size_t width = unit.chain_width;
    // Each block runs on a contiguous copy of its columns (padded with zeros,
    // whose results are dropped), which the rows above stream through.
    share.run(ceil_div(r, width), [&](std::size_t chunk, std::size_t) {
        const std::size_t c0 = chunk * width, w = r - c0 < width ? r - c0 : width;
        const Scratch block(n * width * sizeof(T));
        T *b = reinterpret_cast<T *>(block.get());
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < width; ++c) b[i * width + c] = c < w ? X[i * ldx + c0 + c] : T(0);
        unit.back_substitute(U, ldu, b, n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < w; ++c) X[i * ldx + c0 + c] = b[i * width + c];
    });
}

template <class T>
std::size_t back_substitution_width() noexcept {
    return active_unit<T>().chain_width;
}

template void back_substitute_packed<float>(const float *, std::size_t, float *, std::size_t, std::size_t, std::size_t,
                                            const Share &);
template void back_substitute_packed<double>(const double *, std::size_t, double *, std::size_t, std::size_t,
                                             std::size_t, const Share &);
template std::size_t back_substitution_width<float>() noexcept;
template std::size_t back_substitution_width<double>() noexcept;

template void elimination_update<float>(float *, std::size_t, const float *, std::size_t, const float *, std::size_t,
                                        std::size_t, std::size_t, std::size_t, const Share &);
template void elimination_update<double>(double *, std::size_t, const double *, std::size_t, const double *,
                                         std::size_t, std::size_t, std::size_t, std::size_t, const Share &);

}  // namespace morvane::kernels
