#pragma once
// A fixed set of worker threads serving one first-in, first-out task queue.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

class ThreadPool {
public:
    /// Starts n workers; n = 0 means 2.
    explicit ThreadPool(std::size_t n);
    /// Lets the workers finish every queued task, then joins them.
    ~ThreadPool();

    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    /// Queues f for some worker. The future delivers f's result, or rethrows
    /// what f threw. Work must not be queued once destruction has begun.
    template <class F>
    auto enqueue(F &&f) -> std::future<std::invoke_result_t<std::decay_t<F> &>> {
        using R = std::invoke_result_t<std::decay_t<F> &>;
        // std::function needs a copyable target and packaged_task is move-only:
        // the queue entry and the caller's future share the task's state.
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        std::future<R> result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            tasks.emplace_back([task] { (*task)(); });
        }
        condition.notify_one();
        return result;
    }

    /// Same as enqueue.
    template <class F>
    auto submit(F &&f) {
        return enqueue(std::forward<F>(f));
    }

    /// Runs the task at the front of the queue on the calling thread, if there
    /// is one, and says whether it did. A thread about to wait for tasks it
    /// queued can take some of them on itself instead of sleeping, which also
    /// keeps it going while the workers are slow to be scheduled. Tasks still
    /// start in queue order.
    bool run_pending_task();

    /// Number of workers; callers size their work splits by it.
    std::size_t thread_count;

private:
    static void worker_loop(ThreadPool *pool);

    std::vector<std::thread> workers;
    std::deque<std::function<void()>> tasks;
    std::mutex queue_mutex;
    std::condition_variable condition;
    bool stop;
};

/// The process-wide pool with one worker per hardware thread, created on the
/// first call and kept to the very end of the process (a thread may still be
/// computing on it while the process exits). A process forked from one that
/// had the pool gets a pool of its own on its first call, since the parent's
/// workers do not exist in the child.
ThreadPool &global_pool();

/// Limits the threads one parallel computation uses, the calling thread
/// included, to n >= 1 from the next computation on, for the whole process
/// (a forked child keeps it). Where the work is cut up does not depend on it,
/// only how many threads take the pieces, so results do not change. A limit
/// above the pool's size is kept as it was set, and the pool's threads are
/// all there is to use. Throws std::invalid_argument for 0.
void set_num_threads(std::size_t n);

/// The limit set last, or, when none was, the size of the process-wide pool
/// (the hardware concurrency; the pool need not exist yet).
std::size_t get_num_threads();

/// The threads, the caller included, a computation on `pool` may use: the
/// pool's size, capped by the limit when one was set.
std::size_t usable_threads(const ThreadPool &pool);

}  // namespace morvane
