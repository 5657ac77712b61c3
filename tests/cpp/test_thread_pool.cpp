/*
 * Exercises the thread pool through its futures: results, exceptions, queue order, draining on
 * destruction, and callers that run queued tasks themselves. The global pool is also checked for a
 * single shared instance under racing first calls and for use after a fork. Several tests read
 * plain variables written by tasks, which works only because a future, a join or the pool's
 * destructor comes first.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "morvane/thread_pool.h"

using namespace morvane;

TEST(ThreadPool, ZeroThreadsMeansTwo) {
    ThreadPool pool(0);
    EXPECT_EQ(pool.thread_count, 2u);
    ThreadPool three(3);
    EXPECT_EQ(three.thread_count, 3u);
}

TEST(ThreadPool, ReturnsResultsThroughFutures) {
    ThreadPool pool(2);
    std::vector<std::future<int>> results;
    for (int k = 0; k < 50; ++k) results.push_back(pool.enqueue([k] { return k * k; }));
    for (int k = 0; k < 50; ++k) EXPECT_EQ(results[k].get(), k * k);
    // The closure owns a unique_ptr and so cannot be copied; submit has to accept move-only
    // callables.
    auto moved_only = pool.submit([p = std::make_unique<int>(7)] { return *p; });
    EXPECT_EQ(moved_only.get(), 7);
}

TEST(ThreadPool, DestructionDrainsTheQueue) {
    std::atomic<int> done{0};
    std::vector<std::future<void>> futures;
    {
        // The sleeps leave tasks queued when the scope closes, so the destructor must finish them,
        // not discard them. The counter and futures live outside the scope to be inspected
        // afterwards.
        ThreadPool pool(2);
        for (int k = 0; k < 64; ++k)
            futures.push_back(pool.enqueue([&done] {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                done.fetch_add(1);
            }));
    }
    EXPECT_EQ(done.load(), 64);
    for (auto &f : futures) {
        // A zero timeout never blocks, so this shows the result was already there.
        ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        f.get();
    }
}

TEST(ThreadPool, SingleWorkerRunsTasksInQueueOrder) {
    // Needs no lock: one worker does all the pushing, and the pool is gone before the vector is
    // read.
    std::vector<int> order;
    {
        ThreadPool pool(1);
        for (int k = 0; k < 20; ++k) pool.enqueue([&order, k] { order.push_back(k); });
    }
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(ThreadPool, ExceptionsReachTheCallerAndWorkersKeepServing) {
    ThreadPool pool(1);
    auto failing = pool.enqueue([]() -> int { throw std::runtime_error("task failed"); });
    auto after = pool.enqueue([] { return 5; });
    try {
        failing.get();
        FAIL() << "expected the task's exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "task failed");
    }
    EXPECT_EQ(after.get(), 5);
}

TEST(GlobalPool, ConcurrentFirstCallsBuildOnePool) {
    std::vector<std::thread> callers;
    std::vector<ThreadPool *> seen(8, nullptr);
    std::atomic<bool> go{false};
    // The threads spin on the flag so that their first calls overlap as closely as possible. Each
    // writes its own slot, and the joins come before the reads.
    for (std::size_t k = 0; k < seen.size(); ++k)
        callers.emplace_back([&, k] {
            while (!go.load()) std::this_thread::yield();
            seen[k] = &global_pool();
        });
    go.store(true);
    for (auto &t : callers) t.join();
    EXPECT_EQ(std::set<ThreadPool *>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &global_pool());
    unsigned hw = std::thread::hardware_concurrency();
    EXPECT_EQ(global_pool().thread_count, hw == 0 ? 2u : hw);
}

TEST(GlobalPool, UsableInAForkedChild) {
    // Makes sure the pool and its workers exist before the fork, which copies only the calling
    // thread.
    ASSERT_EQ(global_pool().enqueue([] { return 1; }).get(), 1);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The inherited pool has no workers here: a working pool must be built.
        alarm(20);
        ThreadPool &pool = global_pool();
        std::vector<std::future<int>> results;
        for (int k = 0; k < 8; ++k) results.push_back(pool.enqueue([k] { return k; }));
        int sum = 0;
        for (auto &f : results) sum += f.get();
        // Leaves at once, without running static destructors or the remaining tests in the child.
        // The expected sum is 0 + 1 + ... + 7 = 28.
        _exit(sum == 28 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that hangs is killed by its alarm, which shows up here as not having exited
    // normally.
    ASSERT_TRUE(WIFEXITED(status)) << "child did not exit normally";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(global_pool().enqueue([] { return 2; }).get(), 2);
}

TEST(ThreadPool, WaitingCallerCanRunQueuedTasksItself) {
    ThreadPool pool(1);
    std::promise<void> release, started;
    std::shared_future<void> gate = release.get_future().share();
    auto blocker = pool.enqueue([gate, &started] {  // occupies the only worker
        started.set_value();
        gate.wait();
    });
    // The worker must hold the blocker before the caller starts taking tasks. Otherwise the caller
    // could pick it up and wait forever on a gate that only it can open.
    started.get_future().wait();
    std::vector<int> order;
    std::vector<std::future<std::thread::id>> ids;
    for (int k = 0; k < 5; ++k)
        ids.push_back(pool.enqueue([&order, k] {
            order.push_back(k);
            return std::this_thread::get_id();
        }));
    int ran = 0;
    while (pool.run_pending_task()) ++ran;
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // The worker is still stuck at the gate, so matching thread ids prove the caller ran all five
    // tasks.
    for (auto &id : ids) EXPECT_EQ(id.get(), std::this_thread::get_id());
    EXPECT_FALSE(pool.run_pending_task());
    release.set_value();
    blocker.get();
}
