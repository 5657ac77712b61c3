/*
 * Checks strided walks, broadcasting, slicing, ranges, reshape and whole-array reductions against
 * expected results worked out separately. The walk tests compare each reported offset with one
 * rebuilt from the flat position by remainder and division. Many of the array tests fill an array
 * with its own storage indices, so a value in a result tells which element it came from. Several
 * inputs sit at the ends of the int64 range, where a plain subtraction or one step too many would
 * overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "expect_throw.h"
#include "morvane/morvane.h"

using namespace morvane;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

/// The offset of flat position t, unravelled from scratch.
std::size_t unravelled(const Shape &extent, const Shape &steps, std::size_t t) {
    // Peels off the last dimension first, since it varies fastest in row-major order. With extent
    // {2, 3, 4}, steps {1, 2, 6} and t = 5, the last dimension gives 5 % 4 = 1 and adds 6, the
    // middle gives 1 % 3 = 1 and adds 2, and the first adds 0, for 8. Extents must be nonzero; an
    // empty extent gives 0.
    std::size_t offset = 0;
    for (std::size_t d = extent.size(); d-- > 0;) {
        offset += (t % extent[d]) * steps[d];
        t /= extent[d];
    }
    return offset;
}

/// An i64 array holding 0, 1, 2, ... in storage order.
Array<std::int64_t> counting(Shape shape, Layout layout = Layout::RowMajor) {
    Array<std::int64_t> a(std::move(shape), layout);
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<std::int64_t>(i);
    return a;
}

// Copies in storage order, not index order, so an expected list depends on the layout as well as
// the contents.
std::vector<std::int64_t> values(const Array<std::int64_t> &a) { return {a.data(), a.data() + a.size()}; }

AxisKey slice(std::optional<std::int64_t> start, std::optional<std::int64_t> stop, std::int64_t step) {
    AxisKey key;
    key.start = start;
    key.stop = stop;
    key.step = step;
    return key;
}

AxisKey integer(std::int64_t i) {
    AxisKey key;
    key.is_integer = true;
    key.index = i;
    return key;
}

}  // namespace

// ---- the walk -----------------------------------------------------------------

struct WalkCase {
    const char *name;
    Shape extent, steps_a, steps_b;
    // Flat positions run from first up to but not including last, so a case can begin and end
    // inside a row.
    std::size_t first, last;
};

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, VisitsPositionsInRowMajorOrderWithUnravelledOffsets) {
    const WalkCase &c = GetParam();
    std::vector<std::size_t> seen;
    // The operands start at offsets 7 and 0, so a walk that dropped or swapped the starting
    // offsets would fail.
    walk_positions<std::size_t, 2>(c.extent, {c.steps_a, c.steps_b}, {7, 0}, c.first, c.last,
                                   [&](std::size_t t, const std::array<std::size_t, 2> &off) {
                                       EXPECT_EQ(off[0], 7 + unravelled(c.extent, c.steps_a, t)) << t;
                                       EXPECT_EQ(off[1], unravelled(c.extent, c.steps_b, t)) << t;
                                       seen.push_back(t);
                                   });
    // Without this count the test would pass if the callback were never called.
    ASSERT_EQ(seen.size(), c.last - c.first);
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], c.first + k);
}

// An empty extent still has one position, hence the range 0 to 1. A step of 0 keeps an operand on
// the same element along that dimension. StartMidway begins at position 5, coordinates (0, 1, 1),
// so the walk cannot assume it starts at zero.
INSTANTIATE_TEST_SUITE_P(Shapes, Walk,
                         testing::Values(WalkCase{"NoBatchDimensions", {}, {}, {}, 0, 1},
                                         WalkCase{"BroadcastOperand", {5}, {3}, {0}, 0, 5},
                                         WalkCase{"ThreeDimensions", {2, 3, 4}, {12, 4, 1}, {0, 1, 3}, 0, 24},
                                         WalkCase{"StartMidway", {2, 3, 4}, {1, 2, 6}, {4, 0, 1}, 5, 19},
                                         WalkCase{"UnitDimension", {3, 1, 2}, {2, 0, 1}, {0, 0, 1}, 2, 6}),
                         [](const testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST(Walk, RowsGiveTheOffsetOfEachRowStart) {
    const Shape extent{2, 3, 4}, steps{1, 2, 6};
    std::vector<std::size_t> starts;
    // A row holds 4 positions, so row r starts at flat position 4r, and the expected starts are 0,
    // 2, 4, 1, 3, 5.
    walk_rows<std::size_t, 1>(extent, {steps}, {0}, [&](std::size_t r, const std::array<std::size_t, 1> &off) {
        EXPECT_EQ(starts.size(), r);
        starts.push_back(off[0]);
    });
    ASSERT_EQ(starts.size(), 6u);
    for (std::size_t r = 0; r < 6; ++r) EXPECT_EQ(starts[r], unravelled(extent, steps, r * 4));
}

TEST(Walk, SignedOffsetsNeverPassTheLastPositionOfADimension) {
    // Steps so large that one step past the last position would overflow.
    const std::int64_t step = kMax / 2;
    std::vector<std::int64_t> offsets;
    // The largest offset reached, 2 * step, is kMax - 1. Moving from the end of the first row to
    // the second has to rewind the last dimension and advance the first without an overflow in
    // between.
    walk_positions<std::int64_t, 1>(
        Shape{2, 2}, {std::vector<std::int64_t>{step, -step}}, {step}, 0, 4,
        [&](std::size_t, const std::array<std::int64_t, 1> &off) { offsets.push_back(off[0]); });
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{step, 0, 2 * step, step}));
}

TEST(Broadcast, StepsAreZeroWhereAnExtentIsOneOrMissing) {
    // Extents align at the last dimension: in rank 3 the missing leading one gets step 0, the 3
    // keeps its step of 1, and the extent of 1 gets 0.
    EXPECT_EQ(broadcast_steps(Shape{3, 1}, Shape{1, 1}, 3), (Shape{0, 1, 0}));
    EXPECT_EQ(broadcast_steps(Shape{2, 4}, Shape{4, 1}, 2), (Shape{4, 1}));
    expect_throw_message([] { broadcast_batch({2, 3}, {4, 3}); }, "matmul: incompatible batch shapes");
    expect_throw_message([] { broadcast_shapes({2, 3}, {4, 3}); }, "broadcast: incompatible shapes");
    EXPECT_EQ(broadcast_batch({1, 3}, {5, 1}), (Shape{5, 3}));
}

// ---- slicing ------------------------------------------------------------------

TEST(Slicing, HugeStepsSelectOneElementWithoutOverflow) {
    const Array<std::int64_t> a = counting({4, 5});
    // The first key takes row 0 and the second column 4; a further step in either leaves the
    // array. Element (0, 4) holds 0 * 5 + 4 = 4.
    const AxisKey keys[] = {slice(std::nullopt, std::nullopt, kMax), slice(4, std::nullopt, -kMax)};
    const auto picked = std::get<Array<std::int64_t>>(select(a, std::span<const AxisKey>(keys)));
    EXPECT_EQ(picked.shape(), (Shape{1, 1}));
    EXPECT_EQ(values(picked), (std::vector<std::int64_t>{4}));
}

TEST(Slicing, StepsAndBoundsFollowPythonSlices) {
    const Array<std::int64_t> a = counting({3, 4}, Layout::ColMajor);  // a[i, j] = i + 3 j
    // The extreme bounds are clamped to the dimension, leaving rows 0 and 2; the negative step
    // takes columns 3 and 0.
    const AxisKey keys[] = {slice(kMin, kMax, 2), slice(std::nullopt, std::nullopt, -3)};
    const auto picked = std::get<Array<std::int64_t>>(select(a, std::span<const AxisKey>(keys)));
    EXPECT_EQ(picked.shape(), (Shape{2, 2}));
    // The result is stored row by row although the source is column-major: a[0, 3], a[0, 0], a[2,
    // 3], a[2, 0].
    EXPECT_EQ(values(picked), (std::vector<std::int64_t>{9, 0, 11, 2}));
    // Index -1 means the last row, so the value is 2 + 3 * 3 = 11. With an integer for each
    // dimension the variant holds a bare element, not an array.
    const AxisKey element[] = {integer(-1), integer(3)};
    EXPECT_EQ(std::get<0>(select(a, std::span<const AxisKey>(element))), 11);
}

TEST(Slicing, RefusalsInDimensionOrder) {
    const Array<std::int64_t> a = counting({3, 4});
    // Both keys are bad in each list, and the earlier dimension decides the error: here the empty
    // slice is reported although 9 is also out of bounds.
    const AxisKey empty_first[] = {slice(2, 1, 1), integer(9)};
    expect_throw_message([&] { select(a, std::span<const AxisKey>(empty_first)); },
                         "zero-length slices are not supported yet");
    const AxisKey outside_first[] = {integer(-4), slice(2, 1, 1)};
    EXPECT_THROW(select(a, std::span<const AxisKey>(outside_first)), std::out_of_range);
    expect_throw_message([&] { select(a, std::span<const AxisKey>(outside_first)); }, "index out of bounds");
}

// ---- ranges -------------------------------------------------------------------

struct CountCase {
    std::int64_t start, stop, step;
    std::size_t count;
};

class RangeCount : public testing::TestWithParam<CountCase> {};

TEST_P(RangeCount, ExactForAnyInt64Bounds) {
    const CountCase &c = GetParam();
    EXPECT_EQ(range_count(c.start, c.stop, c.step), c.count);
}

namespace {

/// A bound or step as a test-name word: Min, Max, Minus3, 10.
std::string bound_name(std::int64_t v) {
    // kMin must be caught before the negation below, because -kMin does not fit in an int64.
    if (v == kMin) return "Min";
    if (v == kMax) return "Max";
    return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v);
}

}  // namespace

// The distance from kMin to kMax is 2^64 - 1, too large for int64 but just within a 64-bit size_t.
// A step pointing away from stop gives 0, and a partial last step still counts: 0, 3, 6, 9 makes
// 4.
INSTANTIATE_TEST_SUITE_P(NearOverflow, RangeCount,
                         testing::Values(CountCase{kMin, kMax, 1, std::numeric_limits<std::size_t>::max()},
                                         CountCase{kMax, kMin, -1, std::numeric_limits<std::size_t>::max()},
                                         CountCase{kMin, kMax, kMax, 3}, CountCase{kMax, kMin, kMin, 2},
                                         CountCase{0, kMax, kMin, 0}, CountCase{5, 5, 1, 0}, CountCase{0, 10, 3, 4},
                                         CountCase{10, 0, -3, 4}),
                         [](const testing::TestParamInfo<CountCase> &info) {
                             // gtest requires these names to be unique and free of minus signs, so
                             // signs are spelled out and all three numbers are used.
                             const CountCase &c = info.param;
                             return "From" + bound_name(c.start) + "To" + bound_name(c.stop) + "By" +
                                    bound_name(c.step);
                         });

TEST(Range, IntegerFillReachesBothEndsOfTheRange) {
    // The fill must stop at kMax - 1, since adding the step once more would overflow.
    EXPECT_EQ(values(arange(kMin, kMax, kMax)), (std::vector<std::int64_t>{kMin, -1, kMax - 1}));
    EXPECT_EQ(values(arange(kMax - 2, kMax, std::int64_t{1})), (std::vector<std::int64_t>{kMax - 2, kMax - 1}));
    expect_throw_message([] { arange(std::int64_t{3}, std::int64_t{3}, std::int64_t{1}); },
                         "Array: dimension cannot be 0");
}

TEST(Range, FloatCountsSaturateAndFillsScaleTheIndex) {
    // The quotient, about 1e600, is beyond double, so the count saturates. A zero step or a NaN
    // bound counts as empty.
    EXPECT_EQ(range_count(0.0, 1e300, 1e-300), std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(range_count(0.0, 1.0, 0.0), 0u);
    EXPECT_EQ(range_count(0.0, std::numeric_limits<double>::quiet_NaN(), 1.0), 0u);
    EXPECT_EQ(range_count(1.0, 0.0, -0.3), 4u);
    const Array<double> r = arange(0.5, 1.0, 0.1);
    ASSERT_EQ(r.size(), 5u);
    // The comparison is exact: a running sum of 0.1 could round differently from index times step
    // plus start.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.data()[i], static_cast<double>(i) * 0.1 + 0.5);
}

// ---- reshape ------------------------------------------------------------------

TEST(Reshape, PadsWithZerosOrDropsTheTail) {
    const Array<std::int64_t> a = counting({6});
    const Array<std::int64_t> grown = reshape(a, {2, 4});
    EXPECT_EQ(grown.shape(), (Shape{2, 4}));
    EXPECT_EQ(values(grown), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 0, 0}));
    EXPECT_EQ(values(reshape(a, {2, 2})), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(values(a), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));  // the source is untouched
}

TEST(Reshape, SameSizeKeepsTheLayoutAndStorageOrder) {
    const Array<std::int64_t> a = counting({2, 3}, Layout::ColMajor);
    const Array<std::int64_t> b = reshape(a, {3, 2});
    EXPECT_EQ(b.layout(), Layout::ColMajor);
    EXPECT_EQ(b.strides(), (Shape{1, 3}));
    EXPECT_EQ(values(b), values(a));
    // Going from 6 to 7 elements changes the size, so the column-major layout is not carried over.
    EXPECT_EQ(reshape(a, {7}).layout(), Layout::RowMajor);
}

TEST(Reshape, RefusesShapesNoArrayCanHave) {
    const Array<std::int64_t> a = counting({6});
    expect_throw_message([&] { reshape(a, {}); }, "Array: shape cannot be empty");
    expect_throw_message([&] { reshape(a, {2, 0}); }, "Array: dimension cannot be 0");
}

// ---- whole-array reductions of any element type -------------------------------

TEST(Reductions, BoolMeansCountAllAndAny) {
    // The test sets only two elements and relies on the others starting out false. For bool the
    // minimum is true only if all are, and the maximum if at least one is.
    Array<bool> b(Shape{4});
    b.data()[1] = 1;
    b.data()[3] = 1;
    EXPECT_EQ(sum_of(b), 2u);
    EXPECT_FALSE(min_of(b));
    EXPECT_TRUE(max_of(b));
    for (std::size_t i = 0; i < 4; ++i) b.data()[i] = 1;
    EXPECT_TRUE(min_of(b));
    const Array<std::int64_t> n = counting({4});
    EXPECT_EQ(sum_of(n), 6);
    EXPECT_EQ(min_of(n), 0);
    EXPECT_EQ(max_of(n), 3);
}
