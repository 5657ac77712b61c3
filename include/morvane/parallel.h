#pragma once
// Sharing one computation, cut into chunks, between the calling thread and
// workers of the pool, and the one decision of how much to share.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "morvane/kernels/share.h"
#include "morvane/thread_pool.h"
#include "morvane/rounding.h"

namespace morvane {

namespace detail {

/// The chunks of one shared computation. Lives on the heap, owned jointly by
/// the caller and the helper tasks, so that a helper which starts only after
/// the caller has finished (its worker was busy or descheduled) still finds
/// it, sees that no chunk is left and leaves without touching anything else.
class ChunkQueue {
public:
    ChunkQueue(std::size_t chunks, const void *task, void (*run)(const void *, std::size_t, std::size_t))
        : chunks_(chunks), task_(task), run_(run) {}

    /// Claims and runs chunks on the thread in `slot` until none is left.
    void work(std::size_t slot) {
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= chunks_) return;
            try {
                run_(task_, k, slot);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            if (finished_.fetch_add(1) + 1 == chunks_) finished_.notify_all();
        }
    }

    /// A slot for a helper that has just started: 1, 2, ...
    std::size_t take_slot() { return slots_.fetch_add(1); }

    /// Waits until every chunk has been run, then rethrows the first failure.
    void wait() {
        for (std::size_t done = finished_.load(); done < chunks_; done = finished_.load()) finished_.wait(done);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    const std::size_t chunks_;
    const void *const task_;  // the caller's callable; used only for a claimed chunk
    void (*const run_)(const void *, std::size_t, std::size_t);
    std::atomic<std::size_t> next_{0}, finished_{0}, slots_{1};
    std::mutex failure_mutex_;
    std::exception_ptr failure_;
};

}  // namespace detail

/// Runs task(k, slot) once for every chunk k in [0, chunks), on the calling
/// thread and up to `helpers` workers of `pool`. Chunks are claimed one at a
/// time, so a worker that starts late takes less work and the caller never
/// sits idle waiting for one to start; `slot` (0 for the caller, 1 .. helpers
/// for the others) names per-thread scratch space.
/// Returns when every chunk is done, then rethrows the first failure.
template <class F>
void share_chunks(ThreadPool &pool, std::size_t chunks, std::size_t helpers, const F &task) {
    if (chunks == 0) return;
    if (helpers > chunks - 1) helpers = chunks - 1;
    if (helpers == 0) {
        for (std::size_t k = 0; k < chunks; ++k) task(k, std::size_t{0});
        return;
    }
    auto queue = std::make_shared<detail::ChunkQueue>(
        chunks, &task, [](const void *t, std::size_t k, std::size_t s) { (*static_cast<const F *>(t))(k, s); });
    try {
        for (std::size_t h = 0; h < helpers; ++h) pool.enqueue([queue] { queue->work(queue->take_slot()); });
    } catch (...) {
        // Fewer helpers than asked (no memory to queue one): the caller does
        // their share. Helpers already queued may still join.
    }
    queue->work(0);
    queue->wait();
}

/// share_chunks on the process-wide pool, created only when a helper is
/// wanted; without a pool the caller runs every chunk.
template <class F>
void share_chunks(std::size_t chunks, std::size_t helpers, const F &task) {
    ThreadPool *pool = nullptr;
    if (chunks > 1 && helpers > 0) {
        try {
            pool = &global_pool();
        } catch (...) {}
    }
    if (pool) return share_chunks(*pool, chunks, helpers, task);
    for (std::size_t k = 0; k < chunks; ++k) task(k, std::size_t{0});
}

namespace detail {

/// Helpers worth calling for `work` units when each thread should get at
/// least `min_work` of them: at most one per usable pool worker less the
/// caller's share, 0 when the work is too small to share. Creates the pool
/// only when sharing is worthwhile.
inline std::size_t helpers_for(std::size_t work, std::size_t min_work) {
    if (work < 2 * min_work) return 0;
    const std::size_t threads = usable_threads(global_pool());  // the caller plus threads - 1 helpers
    const std::size_t by_work = work / min_work;
    return (by_work < threads ? by_work : threads) - 1;
}

inline void run_on_pool(std::size_t chunks, std::size_t helpers, const void *context, kernels::Share::Task task) {
    share_chunks(chunks, helpers, [&](std::size_t k, std::size_t slot) { task(context, k, slot); });
}

}  // namespace detail

/// Work (multiply-adds) each thread must get for a matrix product to be
/// shared with the worker pool: waking a worker costs tens of microseconds.
inline constexpr std::size_t kParallelProductWork = std::size_t(1) << 21;
/// The same for matrix-vector products (elements of A).
inline constexpr std::size_t kParallelMatvecWork = std::size_t(1) << 18;

/// How `items` independent pieces of work of `item_work` units each (a batch
/// of products, or one product) are shared, when each thread should get at
/// least `min_work` units: `across` helpers take whole items, each item then
/// running on one thread; otherwise the items follow one another and each
/// lends `within` helpers to its own kernel.
struct Sharing {
    std::size_t across = 0;
    std::size_t within = 0;
};

/// The one decision of how work is shared between threads. Items are shared
/// out when they are small (less than `min_work` each) or many (several per
/// thread); a large lone item is cut up by its kernel instead.
inline Sharing decide_sharing(std::size_t items, std::size_t item_work, std::size_t min_work) {
    std::size_t total;
    if (__builtin_mul_overflow(items, item_work, &total)) total = SIZE_MAX;
    const std::size_t across = items > 1 ? detail::helpers_for(total, min_work) : 0;
    if (across == 0 || (item_work >= min_work && items < 2 * (across + 1)))
        return {0, detail::helpers_for(item_work, min_work)};
    return {across, 0};
}

/// The pool's threads lent to a kernel: `helpers` of them besides the caller.
inline kernels::Share pool_share(std::size_t helpers) { return {helpers, &detail::run_on_pool}; }

/// The threads one kernel call of `work` units may use.
inline kernels::Share share_for(std::size_t work, std::size_t min_work) {
    return pool_share(decide_sharing(1, work, min_work).within);
}

// ---- reductions ---------------------------------------------------------------

/// Whole-array sum/min/max of this many elements or more run on the pool.
inline constexpr std::size_t parallel_threshold = 100000;

struct ChunkRange {
    std::size_t begin;
    std::size_t end;
};

/// The contiguous chunks a parallel reduction of `size` elements uses with
/// `workers` workers: chunk = ceil(size / workers), every chunk full but the
/// last, and no empty chunk (so there may be fewer chunks than workers). The
/// boundaries are fixed by the pool's size alone, so the partial results, and
/// the order they are combined in, do not depend on which thread runs what.
inline std::vector<ChunkRange> reduction_chunks(std::size_t size, std::size_t workers) {
    if (workers == 0) return {};
    const std::size_t chunk = ceil_div(size, workers);
    std::vector<ChunkRange> chunks;
    for (std::size_t k = 0; k < workers; ++k) {
        const std::size_t begin = k * chunk;
        const std::size_t end = begin + chunk < size ? begin + chunk : size;
        if (begin >= end) break;
        chunks.push_back({begin, end});
    }
    return chunks;
}

/// body(begin, end) -> T for every reduction chunk of `size` elements on
/// `pool`, one helper per chunk beyond the caller's as far as the thread
/// limit allows; the partial results in chunk order. The chunks follow the
/// pool's size, not the limit, so the limit never changes a result.
template <class T, class Body>
std::vector<T> partials_in_chunks(std::size_t size, ThreadPool &pool, const Body &body) {
    const std::vector<ChunkRange> chunks = reduction_chunks(size, pool.thread_count);
    std::vector<T> partial(chunks.size(), T(0));
    if (chunks.empty()) return partial;
    const std::size_t helpers = std::min(chunks.size(), usable_threads(pool)) - 1;
    share_chunks(pool, chunks.size(), helpers,
                 [&](std::size_t k, std::size_t) { partial[k] = body(chunks[k].begin, chunks[k].end); });
    return partial;
}

}  // namespace morvane
