/*
 * Compares reductions, cumulative sums and vector operations with plain loops written here, and
 * checks the errors for bad axes, shapes and empty input. The plain loops fold in the order the
 * library must keep, because floating-point addition is not associative and NaN, ties and signed
 * zeros make an extreme depend on position. For the reduce engine, engine_input makes the data,
 * folded_elements sorts it into one list per output, and a plain fold of each list gives the value
 * that check_every_axis_set expects from ops::reduce. Random inputs come from fixed seeds, so a
 * failure can be repeated.
 */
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
    // The chunk size is 100001 / 4 rounded up, 25001, so the last chunk is short: it starts at
    // 75003 and holds 24998 elements.
    const std::size_t bounds[] = {0, 25001, 50002, 75003, 100001};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(four[k].begin, bounds[k]);
        EXPECT_EQ(four[k].end, bounds[k + 1]);
    }
    auto many = reduction_chunks(100000, 512);
    // Rounding 100000 / 512 up gives chunks of 196. After 510 of them 99960 elements are taken,
    // the 511th chunk gets the last 40, and a 512th would be empty, so it is not made.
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
    // The count 4 must match the pool's workers: each partial starts from zero and the partials
    // are added in chunk order, and another split could round differently.
    for (auto [b, e] : reduction_chunks(v.size(), 4)) {
        double partial = 0.0;
        for (std::size_t i = b; i < e; ++i) partial += v[i];
        expected += partial;
    }
    const double got = ops::reduce_in_chunks<ops::Sum<double>>(v.data(), v.size(), pool);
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
            // Chunks can be fewer than workers, so the size is compared with chunks: 9 elements
            // for 7 workers give chunks of 2, 2, 2, 2 and 1, five in all.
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
    // Near the int32 maximum the true total is far out of range. Addition modulo 2^32 is
    // associative, though, so each grouping into chunks must give the same value as the serial
    // sum.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::numeric_limits<std::int32_t>::max() - std::int32_t(i % 7);
    const std::int32_t serial = sum_in_order(v.data(), v.size());
    for (std::size_t workers : {1, 3, 4, 7}) {
        ThreadPool pool(workers);
        EXPECT_EQ(ops::reduce_in_chunks<ops::Sum<std::int32_t>>(v.data(), v.size(), pool), serial) << workers;
    }
}

TEST(ParallelReductions, ManyWorkersStillFindTheTrueExtremes) {
    const std::vector<double> v = uniform(100000, 1.0, 2.0, 2);
    ThreadPool pool(512);
    const double lo = ops::reduce_in_chunks<ops::Min<double>>(v.data(), v.size(), pool);
    const double hi = ops::reduce_in_chunks<ops::Max<double>>(v.data(), v.size(), pool);
    EXPECT_EQ(lo, *std::min_element(v.begin(), v.end()));
    EXPECT_EQ(hi, *std::max_element(v.begin(), v.end()));
    // The 512 workers share only 511 chunks. Since the data lie between 1 and 2, a zero brought in
    // for a worker without a chunk would show up as a minimum below 1.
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

// Unlike ==, this separates 0.0 from -0.0 and lets a NaN equal itself, so it shows which of
// several tied zeros was kept.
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
            // The repeats weight the choice: NaN, 0.0 and -0.0 are each twice as likely as either
            // infinity. Positions may repeat, so at most 30 elements change.
            const double specials[] = {nan, 0.0, -0.0, -0.0, 0.0, INFINITY, -INFINITY, nan};
            v[at] = specials[gen() % 8];
        }
        if (trial % 5 == 0) v[0] = nan;
        // Only element 0 and the last three elements keep their values here, so with 8 workers the
        // middle chunks hold nothing but NaN.
        if (trial % 7 == 1) std::fill(v.begin() + 1, v.end() - 3, nan);
        for (std::size_t workers : {1, 2, 3, 8, 33}) {
            ThreadPool pool(workers);
            // The NaNs are written into v itself and stay there for the later worker counts, so
            // the expected values below are scanned again from the current v each time. Element 0
            // is left as it is.
            for (auto chunk : reduction_chunks(v.size(), workers))
                if (trial % 3 == 0 && chunk.begin > 0) v[chunk.begin] = nan;
            const double lo = ops::reduce_in_chunks<ops::Min<double>>(v.data(), v.size(), pool);
            const double hi = ops::reduce_in_chunks<ops::Max<double>>(v.data(), v.size(), pool);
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

TEST(Reductions, EmptyArraysHaveOnlyTheReductionsWithAnIdentity) {
    const Array<double> empty(std::size_t(0));
    // A sum has the identity 0, so an empty array still has a result; same_bits also asks for the
    // positive zero.
    EXPECT_TRUE(same_bits(empty.sum(), 0.0));
    expect_throw_message([&] { (void)empty.min(); },
                         "zero-size array to reduction operation min which has no identity");
    expect_throw_message([&] { (void)empty.max(); },
                         "zero-size array to reduction operation max which has no identity");
    EXPECT_TRUE(std::isnan(mean(empty)));
    expect_throw_message([&] { (void)min_axis(empty, 0); },
                         "zero-size array to reduction operation min which has no identity");
    expect_throw_message([&] { (void)max_axis(empty, 0); },
                         "zero-size array to reduction operation max which has no identity");
    EXPECT_EQ(empty.norm(2), 0.0);
    EXPECT_THROW((void)empty.min(), std::invalid_argument);
}

TEST(Reductions, AxisChecks) {
    Array<std::int64_t> a(Shape{2, 3});
    // A negative axis counts from the end: with two dimensions -1 becomes 1 and -2 becomes 0,
    // while -3 is still negative after adding 2.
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
    // Near 1e8 neighbouring floats are 8 apart, so a float accumulator would lose a 1.0 that a
    // double keeps. Both the order and the accumulator type can therefore show in the result.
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
    // m has the wrong rank and also a different size from v, 4 against 3, so this fixes which
    // check comes first. m.norm(7) below does the same for the rank and p.
    expect_throw_message([&] { (void)m.dot(v); }, "dot requires 1-D");
    expect_throw_message([&] { (void)v.dot(w); }, "dot size mismatch");
    expect_throw_message([&] { (void)m.norm(7); }, "norm requires 1-D");
    expect_throw_message([&] { (void)v.norm(7); }, "norm: only p=0(inf),1,2");
    // Only two elements are set, so the results rely on a new Array holding zeros: sqrt(9 + 16 +
    // 0) = 5, 3 + 4 = 7, a largest magnitude of 4, and 9 + 16 = 25 for the dot product.
    v.data()[0] = 3.0;
    v.data()[1] = -4.0;
    EXPECT_EQ(v.norm(2), 5.0);
    EXPECT_EQ(v.norm(1), 7.0);
    EXPECT_EQ(v.norm(0), 4.0);
    EXPECT_EQ(v.dot(v), 25.0);
}

// ---- the reduce/scan engine against a naive reference ----------------------------

namespace {

/// Small values with ties, signed zeros, NaN and infinities (floats), or values
/// near the limits so that sums and products wrap (integers).
template <class T>
Array<T> engine_input(const Shape &shape, unsigned seed) {
    Array<T> a(shape);
    std::mt19937_64 gen(seed);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t r = gen();
        if constexpr (std::is_same_v<T, bool>) {
            a.data()[i] = r % 3 == 0;
        } else if constexpr (std::is_integral_v<T>) {
            // One draw in four lies within 2 of the maximum, so adding two of them overflows T;
            // the rest run from -3 to 3.
            a.data()[i] = r % 4 == 0 ? std::numeric_limits<T>::max() - T(r % 3) : T(int(r % 7) - 3);
        } else {
            const T specials[] = {std::numeric_limits<T>::quiet_NaN(), T(-0.0), std::numeric_limits<T>::infinity()};
            // About one draw in eleven is special. The others are halves from -2 to 2, only nine
            // values, so ties are frequent and their sums in these small shapes are exact.
            a.data()[i] = r % 11 == 0 ? specials[(r >> 8) % 3] : T(int(r % 9) - 4) / T(2);
        }
    }
    return a;
}

/// The elements each output folds when `reduced` dimensions are reduced, in
/// the order it folds them: every input element in storage order goes to
/// the output its kept indices name.
template <class T>
std::vector<std::vector<T>> folded_elements(const Array<T> &a, const std::vector<bool> &reduced) {
    // The product starts at 1, so reducing all dimensions gives one output, while a kept dimension
    // of length 0 gives none.
    std::size_t outputs = 1;
    for (std::size_t d = 0; d < a.ndim(); ++d)
        if (!reduced[d]) outputs *= a.shape()[d];
    std::vector<std::vector<T>> lists(outputs);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::size_t rest = i, out = 0, out_stride = 1;
        // Indices are peeled off from the last dimension. In shape {3, 4, 5} with dimension 1
        // reduced, i = 33 gives 33 % 5 = 3, then 6 % 4 = 2, then 1, so the output is 3 + 1 * 5 =
        // 8.
        for (std::size_t d = a.ndim(); d-- > 0;) {
            const std::size_t index = rest % a.shape()[d];
            rest /= a.shape()[d];
            if (!reduced[d]) {
                out += index * out_stride;
                out_stride *= a.shape()[d];
            }
        }
        lists[out].push_back(load<T>(a.data()[i]));
    }
    return lists;
}

template <class T>
bool is_nan_value(T x) {
    if constexpr (std::is_floating_point_v<T>) return std::isnan(x);
    else return false;
}

/// Equal bits, or NaN both.
template <class T>
bool same_result(T got, T want) {
    // The bits of a NaN can differ with the operations that led to it, so two NaNs match here,
    // while zeros still need the same sign.
    if (is_nan_value(got) && is_nan_value(want)) return true;
    return std::memcmp(&got, &want, sizeof(T)) == 0;
}

/// The plain left-to-right sum: floats in double (f32) or their own type,
/// integers modulo their width, bools counted.
template <class T>
auto plain_sum(const std::vector<T> &v) {
    if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::int64_t>(std::count(v.begin(), v.end(), true));
    } else if constexpr (std::is_integral_v<T>) {
        // Unsigned arithmetic wraps where a signed sum would be undefined. -1 becomes 2^64 - 1,
        // adding 3 leaves 2, and the cast keeps the low bits, so the result is the sum modulo T's
        // width.
        std::uint64_t acc = 0;
        for (T x : v) acc += static_cast<std::uint64_t>(x);
        return static_cast<T>(acc);
    } else {
        // The total is returned as a double, so for float elements it is rounded once, when the
        // caller casts it to the result type.
        double acc = 0;
        for (T x : v) acc = acc + double(x);
        return acc;
    }
}

template <class T>
auto plain_product(const std::vector<T> &v) {
    if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::int64_t>(std::all_of(v.begin(), v.end(), [](bool x) { return x; }));
    } else if constexpr (std::is_integral_v<T>) {
        std::uint64_t acc = 1;
        for (T x : v) acc *= static_cast<std::uint64_t>(x);
        return static_cast<T>(acc);
    } else {
        T acc = 1;
        for (T x : v) acc = acc * x;
        return acc;
    }
}

/// Position of the first extreme: the first NaN if any, else the first
/// element no other is strictly better than.
template <class T, class Better>
std::int64_t first_extreme_position(const std::vector<T> &v, Better better) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (is_nan_value(v[best])) break;
        // A NaN replaces any number and then ends the loop: for {2, 1, NaN, 0} with Less, best
        // goes 0, 1, 2 and stops before the last element is looked at.
        if (is_nan_value(v[i]) || better(v[i], v[best])) best = i;
    }
    return static_cast<std::int64_t>(best);
}

const std::vector<Shape> kEngineShapes = {
    {},     {0},       {1},       {6},       {3, 0},    {0, 3},       {0, 0},       {4, 5},       {17, 3},      {3, 17},
    {1, 1}, {2, 1, 3}, {6, 5, 3}, {3, 4, 5}, {2, 0, 3}, {2, 3, 4, 5}, {2, 2, 1, 3}, {3, 1, 9, 2}, {1, 2, 3, 1},
};

/// ops::reduce<D<T>> over every set of axes of every shape, with and without
/// keepdims, against `want` applied to each output's elements.
template <template <class> class D, class T, class Want>
void check_every_axis_set(Want want) {
    using R = typename D<T>::result;
    unsigned seed = 1;
    for (const Shape &shape : kEngineShapes) {
        const Array<T> a = engine_input<T>(shape, seed++);
        const std::size_t nd = shape.size();
        // Bit d of mask selects dimension d, so the loop covers each subset of the axes. Mask 0
        // reduces nothing: each output folds one element and count stays 1.
        for (unsigned mask = 0; mask < (1u << nd); ++mask) {
            std::vector<bool> reduced(nd);
            // With four dimensions all reduced this ends as {-1, 2, -3, 0}, so ops::reduce cannot
            // count on axes that are sorted or non-negative.
            std::vector<std::int64_t> axes;
            Shape kept_shape, kept_dims_shape;
            std::size_t count = 1;
            for (std::size_t d = 0; d < nd; ++d) {
                reduced[d] = (mask >> d & 1) != 0;
                // Negative and positive axes, listed from the last.
                if (reduced[d]) axes.insert(axes.begin(), d % 2 ? std::int64_t(d) - std::int64_t(nd) : std::int64_t(d));
                if (reduced[d]) count *= shape[d];
                else kept_shape.push_back(shape[d]);
                kept_dims_shape.push_back(reduced[d] ? 1 : shape[d]);
            }
            const std::vector<std::vector<T>> lists = folded_elements(a, reduced);
            for (bool keepdims : {false, true}) {
                SCOPED_TRACE(::testing::Message() << D<T>::name << " mask " << mask << " keepdims " << keepdims
                                                  << " ndim " << nd << " size " << a.size());
                // count is the number of elements per output, not the size of the array. Shape {0,
                // 3} reduced over axis 0 has three outputs that fold nothing, an error without an
                // identity; {3, 0} over axis 0 has count 3 and no outputs, so an empty result is
                // right.
                if (count == 0 && !ops::HasInitial<D<T>>) {
                    expect_throw_message(
                        [&] { (void)ops::reduce<D<T>>(a, axes, keepdims); },
                        (std::string("zero-size array to reduction operation ") + D<T>::name + " which has no identity")
                            .c_str());
                    continue;
                }
                const Array<R> got = ops::reduce<D<T>>(a, axes, keepdims);
                ASSERT_EQ(got.shape(), keepdims ? kept_dims_shape : kept_shape);
                ASSERT_EQ(got.size(), lists.size());
                for (std::size_t o = 0; o < lists.size(); ++o)
                    EXPECT_TRUE(same_result(load<R>(got.data()[o]), static_cast<R>(want(lists[o])))) << "output " << o;
            }
        }
    }
}

}  // namespace

template <class T>
class ReduceEngine : public ::testing::Test {};
using ElementTypeList = ::testing::Types<float, double, std::int32_t, std::int64_t, bool>;
TYPED_TEST_SUITE(ReduceEngine, ElementTypeList);

TYPED_TEST(ReduceEngine, EveryDescriptionOverEveryAxisSet) {
    using T = TypeParam;
    using V = std::vector<T>;
    check_every_axis_set<ops::Sum, T>([](const V &v) { return plain_sum(v); });
    check_every_axis_set<ops::Prod, T>([](const V &v) { return plain_product(v); });
    // Min and Max have no identity, so check_every_axis_set expects an error for empty folds and
    // scan, which reads v[0], never gets an empty list.
    check_every_axis_set<ops::Min, T>([](const V &v) { return scan(v, Less{}); });
    check_every_axis_set<ops::Max, T>([](const V &v) { return scan(v, Greater{}); });
    // plain_sum runs first, so an integer total has already wrapped to T before the division. An
    // empty fold gives 0 / 0, a NaN, which same_result accepts for any NaN.
    check_every_axis_set<ops::Mean, T>(
        [](const V &v) { return static_cast<double>(plain_sum(v)) / static_cast<double>(v.size()); });
    // x != T(0) takes NaN as true and -0.0 as false. With nothing to fold, any_of gives false and
    // all_of below gives true.
    check_every_axis_set<ops::Any, T>(
        [](const V &v) { return std::any_of(v.begin(), v.end(), [](T x) { return x != T(0); }); });
    check_every_axis_set<ops::All, T>(
        [](const V &v) { return std::all_of(v.begin(), v.end(), [](T x) { return x != T(0); }); });
    check_every_axis_set<ops::ArgMin, T>([](const V &v) { return first_extreme_position(v, Less{}); });
    check_every_axis_set<ops::ArgMax, T>([](const V &v) { return first_extreme_position(v, Greater{}); });
}

TYPED_TEST(ReduceEngine, CumulativeSumsAlongEachAxis) {
    using T = TypeParam;
    using R = typename ops::CumulativeSum<T>::result;
    unsigned seed = 40;
    for (const Shape &shape : kEngineShapes) {
        const Array<T> a = engine_input<T>(shape, seed++);
        for (std::size_t axis = 0; axis < shape.size(); ++axis) {
            const Array<R> got = ops::scan<ops::CumulativeSum<T>>(a, std::int64_t(axis) - std::int64_t(shape.size()));
            ASSERT_EQ(got.shape(), shape);
            // Element i is the sum of the elements before it along the axis and itself.
            const std::size_t step = a.strides()[axis];
            for (std::size_t i = 0; i < a.size(); ++i) {
                // k is the position along the axis. In shape {3, 4, 5} with axis 1 the step is 5,
                // so i = 33 gives 33 / 5 % 4 = 2, and the prefix is made of elements 23, 28 and
                // 33.
                const std::size_t k = i / step % shape[axis];
                std::vector<T> prefix;
                for (std::size_t j = 0; j <= k; ++j) prefix.push_back(load<T>(a.data()[i - (k - j) * step]));
                EXPECT_TRUE(same_result(load<R>(got.data()[i]), static_cast<R>(plain_sum(prefix))))
                    << "axis " << axis << " element " << i;
            }
        }
    }
}

TEST(ReduceEngine, WholeArrayAsAnArrayIsTheChunkedReduction) {
    // Large enough for the pool's chunks, whose association the result keeps.
    Array<float> a = engine_input<float>({3, parallel_threshold / 2 + 5}, 7);
    // An infinity or NaN would swallow the total and hide a change in grouping. 0.1f has no exact
    // binary form, so with it the rounding can depend on how the chunks are added.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!std::isfinite(a.data()[i])) a.data()[i] = 0.1f;
    const float whole = a.sum();
    const Array<float> flat = ops::reduce_every_axis<ops::Sum<float>>(a);
    EXPECT_EQ(flat.shape(), Shape{});
    EXPECT_TRUE(same_bits(flat.data()[0], whole));
    const Array<float> kept = ops::reduce_every_axis<ops::Sum<float>>(a, true);
    EXPECT_EQ(kept.shape(), (Shape{1, 1}));
    EXPECT_TRUE(same_bits(kept.data()[0], whole));
    const Array<double> zero_d = ops::reduce_every_axis<ops::Mean<double>>(Array<double>(Shape{}));
    EXPECT_EQ(zero_d.shape(), Shape{});
    EXPECT_EQ(zero_d.data()[0], 0.0);
}

TEST(ReduceEngine, AxisErrors) {
    const Array<double> a(Shape{2, 3}), zero_d(Shape{});
    // With two dimensions -2 names axis 0 again, so the repeat shows only after the axes are
    // normalised.
    const std::vector<std::int64_t> repeated = {0, -2}, beyond = {2}, first = {0};
    expect_throw_message([&] { (void)ops::reduce<ops::Sum<double>>(a, repeated); }, "duplicate value in axis");
    EXPECT_THROW((void)ops::reduce<ops::Sum<double>>(a, repeated), std::invalid_argument);
    expect_throw_message([&] { (void)ops::reduce<ops::Sum<double>>(a, beyond); }, "axis out of bounds");
    EXPECT_THROW((void)ops::reduce<ops::Sum<double>>(a, beyond), std::out_of_range);
    expect_throw_message([&] { (void)ops::reduce<ops::Sum<double>>(zero_d, first); }, "axis out of bounds");
    expect_throw_message([&] { (void)ops::scan<ops::CumulativeSum<double>>(zero_d, 0); }, "axis out of bounds");
    expect_throw_message([&] { (void)ops::scan<ops::CumulativeSum<double>>(a, -3); }, "axis out of bounds");
}
