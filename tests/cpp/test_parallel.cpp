/*
 * Drives share_chunks with small tasks that record which chunk ran and on which slot. Slots run
 * from 0 to the helper count, and slot 0 is the one seen when the caller works alone. A throwing
 * chunk must not stop the others, and a helper that never starts must not hold the caller up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "morvane/parallel.h"

using namespace morvane;

TEST(ShareChunks, RunsEveryChunkOnceOnKnownSlots) {
    for (std::size_t chunks : {0u, 1u, 2u, 7u, 100u}) {
        for (std::size_t helpers : {0u, 1u, 3u}) {
            std::vector<std::atomic<int>> runs(chunks);
            std::atomic<std::size_t> worst_slot{0};
            share_chunks(chunks, helpers, [&](std::size_t k, std::size_t slot) {
                ++runs[k];
                std::size_t seen = worst_slot.load();
                // A failed exchange reloads seen, so the loop ends once the stored maximum is at
                // least slot.
                while (slot > seen && !worst_slot.compare_exchange_weak(seen, slot)) {}
            });
            for (std::size_t k = 0; k < chunks; ++k) EXPECT_EQ(runs[k].load(), 1) << chunks << " " << k;
            EXPECT_LE(worst_slot.load(), helpers);
        }
    }
}

TEST(ShareChunks, WaitsForEveryChunkThenRethrowsTheFirstFailure) {
    std::atomic<int> finished{0};
    auto task = [&](std::size_t k, std::size_t) {
        if (k == 3) throw std::runtime_error("chunk 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++finished;
    };
    try {
        share_chunks(20, 1, task);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "chunk 3");
    }
    // Twenty chunks less the one that threw.
    EXPECT_EQ(finished.load(), 19);
}

TEST(ShareChunks, CallerDoesNotWaitForAHelperThatNeverStarts) {
    // Keep every pool worker busy: the helpers queued by share_chunks can only
    // start after the caller has done all the chunks alone.
    ThreadPool &pool = global_pool();
    std::atomic<bool> release{false};
    std::vector<std::future<void>> blockers;
    for (std::size_t w = 0; w < pool.thread_count; ++w)
        blockers.push_back(pool.enqueue([&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }));
    std::vector<int> done(50, 0);
    share_chunks(done.size(), 2, [&](std::size_t k, std::size_t slot) {
        EXPECT_EQ(slot, 0u);
        done[k] = 1;
    });
    for (int d : done) EXPECT_EQ(d, 1);
    // The blockers end only after this, so it has to come before get(), which would otherwise wait
    // forever.
    release = true;
    for (auto &b : blockers) b.get();
}
