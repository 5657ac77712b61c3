// The worker loop and the one process-wide pool.

#include "morvane/thread_pool.h"

#include <pthread.h>

#include <atomic>
#include <new>
#include <stdexcept>

namespace morvane {

ThreadPool::ThreadPool(std::size_t n) : thread_count(n == 0 ? 2 : n), stop(false) {
    workers.reserve(thread_count);
    try {
        for (std::size_t k = 0; k < thread_count; ++k) workers.emplace_back(worker_loop, this);
    } catch (...) {
        // A thread that failed to start leaves the pool half-built: stop the
        // ones already running before the exception leaves the constructor.
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            stop = true;
        }
        condition.notify_all();
        for (std::thread &w : workers) w.join();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        stop = true;
    }
    condition.notify_all();
    for (std::thread &w : workers)
        if (w.joinable()) w.join();
}

bool ThreadPool::run_pending_task() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(queue_mutex);
        if (tasks.empty()) return false;
        task = std::move(tasks.front());
        tasks.pop_front();
    }
    task();
    return true;
}

void ThreadPool::worker_loop(ThreadPool *pool) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(pool->queue_mutex);
            pool->condition.wait(lock, [pool] { return pool->stop || !pool->tasks.empty(); });
            if (pool->stop && pool->tasks.empty()) return;
            task = std::move(pool->tasks.front());
            pool->tasks.pop_front();
        }
        task();  // a packaged task: whatever it throws lands in its future
    }
}

namespace {

std::mutex creation_mutex;
std::atomic<ThreadPool *> instance{nullptr};

// The limit of set_num_threads; 0 while none was set. A plain value in the
// process's memory, so a forked child starts with its parent's.
std::atomic<std::size_t> thread_limit{0};

// Pools inherited through fork(). Their workers do not exist in the child and
// their lock may have been held at the moment of the fork, so they can be
// neither used nor destroyed there; they stay reachable here instead (the
// list itself is never destroyed, so they stay reachable to the very end).
std::vector<ThreadPool *> &abandoned_pools = *new std::vector<ThreadPool *>;

void before_fork() { creation_mutex.lock(); }
void after_fork_in_parent() { creation_mutex.unlock(); }
void after_fork_in_child() {
    if (ThreadPool *inherited = instance.exchange(nullptr)) abandoned_pools.push_back(inherited);
    creation_mutex.unlock();
}

/// The size the process-wide pool is created with.
std::size_t global_pool_size() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 2 : hardware;
}

}  // namespace

// The pool is never destroyed: a Python thread that is not waited for at exit
// (a daemon thread) may still be inside a computation, queueing work on the
// pool, while the process runs its exit handlers. Its workers sleep on the
// queue until the process ends; the pointer keeps the pool reachable.
ThreadPool &global_pool() {
    if (ThreadPool *pool = instance.load(std::memory_order_acquire)) return *pool;
    std::lock_guard<std::mutex> lock(creation_mutex);
    if (ThreadPool *pool = instance.load(std::memory_order_relaxed)) return *pool;
    static bool fork_handlers_installed = false;
    if (!fork_handlers_installed) {
        if (pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) != 0) throw std::bad_alloc();
        fork_handlers_installed = true;
    }
    auto *pool = new ThreadPool(global_pool_size());
    instance.store(pool, std::memory_order_release);
    return *pool;
}

void set_num_threads(std::size_t n) {
    if (n == 0) throw std::invalid_argument("set_num_threads: n must be at least 1");
    thread_limit.store(n, std::memory_order_relaxed);
}

std::size_t get_num_threads() {
    if (const std::size_t limit = thread_limit.load(std::memory_order_relaxed)) return limit;
    if (const ThreadPool *pool = instance.load(std::memory_order_acquire)) return pool->thread_count;
    return global_pool_size();
}

std::size_t usable_threads(const ThreadPool &pool) {
    const std::size_t limit = thread_limit.load(std::memory_order_relaxed);
    return limit != 0 && limit < pool.thread_count ? limit : pool.thread_count;
}

}  // namespace morvane
