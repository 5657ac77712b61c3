// Several threads calling the parallel operations at once, as Python threads
// do once the interpreter lock is released around them: each caller shares
// its work with the one pool, and every result must be the one a lone caller
// gets.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "morvane/morvane.h"

using namespace morvane;

namespace {

template <class T>
Array<T> random_array(const Shape &shape, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    Array<T> a(shape);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_floating_point_v<T>) a.data()[i] = static_cast<T>(value(gen));
        else a.data()[i] = static_cast<T>(gen() >> 40);
    }
    return a;
}

template <class T>
bool same_bits(const Array<T> &a, const Array<T> &b) {
    return a.shape() == b.shape() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

/// The operands of every operation the test runs: large enough for each
/// operation to share its work with the pool.
struct Operands {
    Array<double> f64 = random_array<double>({3 * parallel_threshold + 7}, 1);
    Array<float> f32 = random_array<float>({2 * parallel_threshold + 3}, 2);
    Array<std::int64_t> i64 = random_array<std::int64_t>({2 * parallel_threshold + 1}, 3);
    Array<double> A = random_array<double>({192, 160}, 4);
    Array<double> B = random_array<double>({160, 176}, 5);
    Array<float> stackA = random_array<float>({24, 80, 72}, 6);
    Array<float> stackB = random_array<float>({72, 88}, 7);
    Array<double> M = random_array<double>({1040, 520}, 8);
    Array<double> x = random_array<double>({520}, 9);
};

/// What one caller computes from the operands.
struct Results {
    double sum_f64, min_f64, max_f64;
    float sum_f32, min_f32, max_f32;
    std::int64_t sum_i64, min_i64, max_i64;
    Array<double> product;
    Array<float> stacked;
    Array<double> matvec;

    explicit Results(const Operands &in)
        : sum_f64(in.f64.sum()), min_f64(in.f64.min()), max_f64(in.f64.max()), sum_f32(in.f32.sum()),
          min_f32(in.f32.min()), max_f32(in.f32.max()), sum_i64(in.i64.sum()), min_i64(in.i64.min()),
          max_i64(in.i64.max()), product(in.A.matmul(in.B)), stacked(in.stackA.matmul(in.stackB)),
          matvec(in.M.matvec(in.x)) {}

    bool operator==(const Results &o) const {
        return same_bits(sum_f64, o.sum_f64) && same_bits(min_f64, o.min_f64) && same_bits(max_f64, o.max_f64) &&
               same_bits(sum_f32, o.sum_f32) && same_bits(min_f32, o.min_f32) && same_bits(max_f32, o.max_f32) &&
               sum_i64 == o.sum_i64 && min_i64 == o.min_i64 && max_i64 == o.max_i64 && same_bits(product, o.product) &&
               same_bits(stacked, o.stacked) && same_bits(matvec, o.matvec);
    }
};

/// Restores the thread limit a test changes.
class ThreadLimit : public ::testing::Test {
protected:
    void SetUp() override { saved_ = get_num_threads(); }
    void TearDown() override { set_num_threads(saved_); }

private:
    std::size_t saved_ = 1;
};

using ConcurrentCallers = ThreadLimit;
using NumThreads = ThreadLimit;

}  // namespace

TEST_F(ConcurrentCallers, GetTheResultsOfOneCallerAtATime) {
    const Operands in;
    const Results alone(in);
    // More callers than pool workers: callers queue helpers for one another
    // and must still finish, each working on its own chunks.
    constexpr std::size_t callers = 4, rounds = 2;
    for (std::size_t limit : {get_num_threads(), std::size_t{1}}) {
        set_num_threads(limit);
        std::vector<int> matches(callers, 0);
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < callers; ++c)
            threads.emplace_back([&, c] {
                for (std::size_t r = 0; r < rounds; ++r) matches[c] += Results(in) == alone;
            });
        for (std::thread &t : threads) t.join();
        for (std::size_t c = 0; c < callers; ++c)
            EXPECT_EQ(matches[c], int(rounds)) << "caller " << c << ", limit " << limit;
    }
}

TEST_F(NumThreads, DefaultIsThePoolSizeAndZeroIsRefused) {
    EXPECT_EQ(get_num_threads(), global_pool().thread_count);
    EXPECT_THROW(set_num_threads(0), std::invalid_argument);
    set_num_threads(global_pool().thread_count + 5);
    EXPECT_EQ(get_num_threads(), global_pool().thread_count + 5);
    EXPECT_EQ(usable_threads(global_pool()), global_pool().thread_count);
    set_num_threads(1);
    EXPECT_EQ(usable_threads(global_pool()), 1u);
    ThreadPool bigger(global_pool().thread_count + 2);
    EXPECT_EQ(usable_threads(bigger), 1u);
}
