#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "morvane/morvane.h"
#include "expect_throw.h"

using namespace morvane;

TEST(ReductionChunks, CeilingSplitWithoutEmptyChunks) {
    auto four = reduction_chunks(100001, 4);
    ASSERT_EQ(four.size(), 4u);
    const std::size_t bounds[] = {0, 25001, 50002, 75003, 100001};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(four[k].begin, bounds[k]);
        EXPECT_EQ(four[k].end, bounds[k + 1]);
    }
    auto many = reduction_chunks(100000, 512);
    ASSERT_EQ(many.size(), 511u);
    EXPECT_EQ(many[0].end, 196u);
    EXPECT_EQ(many[510].begin, 510u * 196u);
    EXPECT_EQ(many[510].end, 100000u);
    EXPECT_EQ(reduction_chunks(5, 8).size(), 5u);
}

static std::vector<double> uniform(std::size_t n, double lo, double hi, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(n);
    for (double &x : v) x = dist(gen);
    return v;
}

TEST(ParallelReductions, SumAddsChunksInOrder) {
    const std::vector<double> v = uniform(100001, -1.0, 1.0, 1);
    ThreadPool pool(4);
    double expected = 0.0;
    for (auto [b, e] : reduction_chunks(v.size(), 4)) {
        double partial = 0.0;
        for (std::size_t i = b; i < e; ++i) partial += v[i];
        expected += partial;
    }
    const double got = parallel_sum(v.data(), v.size(), pool);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

template <class T>
class ChunkSums : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChunkSums, FloatTypes);

TYPED_TEST(ChunkSums, SideBySideChainsAddEachChunkInOrder) {
    using T = TypeParam;
    using Acc = sum_accumulator_t<T>;
    std::mt19937_64 gen(6);
    std::uniform_real_distribution<T> dist(-1, 1);
    // Chunk counts with and without a group of fewer chains, and a last
    // chunk shorter than the others, around the page-ahead loop's end.
    for (std::size_t workers : {1, 2, 3, 4, 5, 7, 9}) {
        for (std::size_t n : {std::size_t(9), std::size_t(4161), std::size_t(100003)}) {
            std::vector<T> v(n);
            for (T &x : v) x = dist(gen);
            const auto chunks = reduction_chunks(n, workers);
            const std::vector<Acc> got = detail::chunk_sums_here(v.data(), chunks);
            ASSERT_EQ(got.size(), chunks.size());
            for (std::size_t k = 0; k < chunks.size(); ++k) {
                Acc want = 0;
                for (std::size_t i = chunks[k].begin; i < chunks[k].end; ++i) want += v[i];
                EXPECT_EQ(std::memcmp(&got[k], &want, sizeof want), 0) << workers << " " << n << " " << k;
            }
        }
    }
}

TEST(ParallelReductions, IntegerSumsDoNotDependOnChunking) {
    std::vector<std::int32_t> v(100003);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::numeric_limits<std::int32_t>::max() - std::int32_t(i % 7);
    const std::int32_t serial = sum_in_order(v.data(), v.size());
    for (std::size_t workers : {1, 3, 4, 7}) {
        ThreadPool pool(workers);
        EXPECT_EQ(parallel_sum(v.data(), v.size(), pool), serial) << workers;
    }
}

TEST(ParallelReductions, ManyWorkersStillFindTheTrueExtremes) {
    const std::vector<double> v = uniform(100000, 1.0, 2.0, 2);
    ThreadPool pool(512);
    const double lo = parallel_extreme(v.data(), v.size(), pool, Less{});
    const double hi = parallel_extreme(v.data(), v.size(), pool, Greater{});
    EXPECT_EQ(lo, *std::min_element(v.begin(), v.end()));
    EXPECT_EQ(hi, *std::max_element(v.begin(), v.end()));
    EXPECT_GT(lo, 1.0);
    EXPECT_LT(hi, 2.0);
}

/// The serial scan, literally: element 0, replaced only by a strictly better one.
template <class T, class Better>
static T scan(const std::vector<T> &v, Better better) {
    T best = v[0];
    for (std::size_t i = 1; i < v.size(); ++i)
        if (better(v[i], best)) best = v[i];
    return best;
}

template <class T>
static bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(ParallelReductions, MinMaxEqualTheSerialScanForAnyWorkerCount) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 gen(3);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> v = uniform(1000 + trial * 37, -4.0, 4.0, trial);
        // Sprinkle NaN, signed zeros and infinities, some at chunk starts.
        for (int k = 0; k < 30; ++k) {
            const std::size_t at = gen() % v.size();
            const double specials[] = {nan, 0.0, -0.0, -0.0, 0.0, INFINITY, -INFINITY, nan};
            v[at] = specials[gen() % 8];
        }
        if (trial % 5 == 0) v[0] = nan;
        if (trial % 7 == 1) std::fill(v.begin() + 1, v.end() - 3, nan);
        for (std::size_t workers : {1, 2, 3, 8, 33}) {
            ThreadPool pool(workers);
            for (auto chunk : reduction_chunks(v.size(), workers))
                if (trial % 3 == 0 && chunk.begin > 0) v[chunk.begin] = nan;
            const double lo = parallel_extreme(v.data(), v.size(), pool, Less{});
            const double hi = parallel_extreme(v.data(), v.size(), pool, Greater{});
            EXPECT_TRUE(same_bits(lo, scan(v, Less{}))) << trial << " " << workers;
            EXPECT_TRUE(same_bits(hi, scan(v, Greater{}))) << trial << " " << workers;
            EXPECT_TRUE(same_bits(first_extreme(v.data(), v.size(), Less{}), scan(v, Less{})));
            EXPECT_TRUE(same_bits(first_extreme(v.data(), v.size(), Greater{}), scan(v, Greater{})));
        }
    }
}

TEST(ParallelReductions, VectorLanesKeepTheScanForIntegersAndFloats) {
    std::mt19937_64 gen(4);
    for (std::size_t n = 1; n < 80; ++n) {
        std::vector<std::int64_t> l(n);
        std::vector<std::int32_t> i(n);
        std::vector<float> f(n);
        for (std::size_t k = 0; k < n; ++k) {
            l[k] = static_cast<std::int64_t>(gen());
            i[k] = static_cast<std::int32_t>(gen());
            f[k] = static_cast<float>(static_cast<std::int32_t>(gen() % 2001) - 1000) / 8.0f;
        }
        EXPECT_EQ(first_extreme(l.data(), n, Less{}), scan(l, Less{}));
        EXPECT_EQ(first_extreme(l.data(), n, Greater{}), scan(l, Greater{}));
        EXPECT_EQ(first_extreme(i.data(), n, Less{}), scan(i, Less{}));
        EXPECT_EQ(first_extreme(i.data(), n, Greater{}), scan(i, Greater{}));
        EXPECT_TRUE(same_bits(first_extreme(f.data(), n, Less{}), scan(f, Less{})));
        EXPECT_TRUE(same_bits(first_extreme(f.data(), n, Greater{}), scan(f, Greater{})));
    }
}

TEST(Reductions, EmptyArraysAreRefused) {
    const Array<double> empty(std::size_t(0));
    expect_throw_message([&] { (void)empty.sum(); }, "sum of empty array");
    expect_throw_message([&] { (void)empty.min(); }, "min of empty array");
    expect_throw_message([&] { (void)empty.max(); }, "max of empty array");
    expect_throw_message([&] { (void)mean(empty); }, "mean of empty array");
    expect_throw_message([&] { (void)min_axis(empty, 0); }, "min_axis empty");
    expect_throw_message([&] { (void)max_axis(empty, 0); }, "max_axis empty");
    EXPECT_EQ(empty.norm(2), 0.0);  // the one reduction defined on nothing here
    EXPECT_THROW((void)empty.sum(), std::logic_error);
}

TEST(Reductions, AxisChecks) {
    Array<std::int64_t> a(Shape{2, 3});
    EXPECT_EQ(normalize_axis(a, -1), 1u);
    EXPECT_EQ(normalize_axis(a, -2), 0u);
    expect_throw_message([&] { normalize_axis(a, 2); }, "axis out of bounds");
    expect_throw_message([&] { normalize_axis(a, -3); }, "axis out of bounds");
    EXPECT_THROW(normalize_axis(a, std::numeric_limits<std::int64_t>::min()), std::out_of_range);
    expect_throw_message([&] { (void)reduce_axis(a, 2); }, "reduce axis OOB");
    EXPECT_THROW((void)reduce_axis(a, 2), std::out_of_range);
}

TEST(Reductions, AxisFoldsVisitElementsInIndexOrder) {
    // Non-associative additions: each output must add its column top to bottom.
    Array<float> a(Shape{9, 3});
    const float values[] = {1e8f, 1.0f, -1e8f, 3.0f, 0.5f, 1e-3f, 7.0f, -7.0f, 1e7f};
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = values[(i * 5) % 9] * float(i % 4 + 1);
    for (std::size_t axis : {0, 1}) {
        Array<float> out = reduce_axis(a, axis);
        for (std::size_t o = 0; o < out.size(); ++o) {
            double acc = 0.0;  // f32 sums accumulate in double and round once
            for (std::size_t k = 0; k < a.shape()[axis]; ++k) acc += axis == 0 ? a.at(k, o) : a.at(o, k);
            EXPECT_TRUE(same_bits(out.data()[o], static_cast<float>(acc))) << axis << " " << o;
        }
    }
}

TEST(ShapeOps, Messages) {
    Array<double> v(Shape{3});
    expect_throw_message([&] { (void)transpose(v); }, "transpose requires 2-D");
    EXPECT_THROW((void)transpose(v), std::logic_error);
    expect_throw_message([&] { (void)diagonal(v); }, "diagonal requires 2-D");
    Array<double> m(Shape{2, 2});
    expect_throw_message([&] { (void)diag(m); }, "diag requires 1-D");
}

TEST(VectorOps, DotAndNormChecksInOrder) {
    Array<double> m(Shape{2, 2}), v(Shape{3}), w(Shape{4});
    expect_throw_message([&] { (void)m.dot(v); }, "dot requires 1-D");
    expect_throw_message([&] { (void)v.dot(w); }, "dot size mismatch");
    expect_throw_message([&] { (void)m.norm(7); }, "norm requires 1-D");
    expect_throw_message([&] { (void)v.norm(7); }, "norm: only p=0(inf),1,2");
    v.data()[0] = 3.0;
    v.data()[1] = -4.0;
    EXPECT_EQ(v.norm(2), 5.0);
    EXPECT_EQ(v.norm(1), 7.0);
    EXPECT_EQ(v.norm(0), 4.0);
    EXPECT_EQ(v.dot(v), 25.0);
}
