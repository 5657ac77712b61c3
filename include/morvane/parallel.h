#pragma once
// Splitting one computation into parts run side by side on the worker pool.

#include <cstddef>
#include <exception>
#include <future>
#include <vector>

#include "morvane/thread_pool.h"

namespace morvane {

/// Runs part(k) for k = 0 .. parts-1: part 0 on the calling thread, the others
/// on the worker pool (created on first need). Returns once every part has
/// finished, even when one fails, and then rethrows the first failure: the
/// parts may use the caller's data until the very end.
template <class F>
void run_in_parts(std::size_t parts, const F &part) {
    if (parts <= 1) {
        part(std::size_t{0});
        return;
    }
    ThreadPool &pool = global_pool();
    std::vector<std::future<void>> pending;
    pending.reserve(parts - 1);
    std::exception_ptr failure;
    try {
        for (std::size_t k = 1; k < parts; ++k) pending.push_back(pool.enqueue([&part, k] { part(k); }));
        part(std::size_t{0});
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void> &f : pending) {
        try {
            f.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

/// Number of parts worth making for `work` units when one part should get at
/// least `min_work` of them: at most one per pool worker, at least 1. Creates
/// the pool only when a split is worthwhile.
inline std::size_t parts_for(std::size_t work, std::size_t min_work) {
    if (work < 2 * min_work) return 1;
    const std::size_t workers = global_pool().thread_count;
    const std::size_t by_work = work / min_work;
    return by_work < workers ? by_work : workers;
}

}  // namespace morvane
