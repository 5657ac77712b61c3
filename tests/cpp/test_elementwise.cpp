/*
 * Checks elementwise arithmetic from the choice of computation type, through broadcasting, to the
 * finished arrays. The first tests pin the promotion table and the shape and offset arithmetic on
 * their own. The later ones run ops::map_typed, which is told the computation type, and ops::map,
 * which takes AnyArray operands and is given no type. Where layouts differ, elements are compared
 * by logical index, because equal storage positions then mean different elements. The zero-extent
 * test finds operand elements with broadcast_offset, so it leans on the offsets pinned earlier.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <variant>

#include "morvane/morvane.h"

using namespace morvane;

TEST(Promotion, TableAndTrueDivision) {
    // The same order indexes the rows and the columns of the table, so the two must change
    // together. For example, i32 with f32 is table[1][3], f32, while i64 with f32 is table[2][3],
    // f64.
    const DType order[] = {kBool, kI32, kI64, kF32, kF64};
    const DType table[5][5] = {
        {kI32, kI32, kI64, kF32, kF64}, {kI32, kI32, kI64, kF32, kF64}, {kI64, kI64, kI64, kF64, kF64},
        {kF32, kF32, kF64, kF32, kF64}, {kF64, kF64, kF64, kF64, kF64},
    };
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const DType pair[] = {order[i], order[j]};
            EXPECT_EQ(promote_types(order[i], order[j]), table[i][j]);
            for (DType t : {ops::computation_type<ops::Add>(pair), ops::computation_type<ops::Subtract>(pair),
                            ops::computation_type<ops::Multiply>(pair), ops::computation_type<ops::Equal>(pair),
                            ops::computation_type<ops::NotEqual>(pair)})
                EXPECT_EQ(t, table[i][j]);
            // Division ignores the table: only f32 by f32 stays in f32. Bool by f32 promotes to
            // f32 for addition but divides in f64, as do two integers.
            EXPECT_EQ(ops::computation_type<ops::Divide>(pair), order[i] == kF32 && order[j] == kF32 ? kF32 : kF64);
        }
    // A lone operand promotes with itself: negation computes bool in i32.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ops::computation_type<ops::Negative>(std::span(&order[i], 1)), table[i][i]);
    EXPECT_THROW(promote_types(5, kF64), std::invalid_argument);
}

TEST(Broadcast, ShapesAndOffsets) {
    // Shapes align at their last axis: 1 against 4 gives 4, and the unmatched leading 3 is kept.
    EXPECT_EQ(broadcast_shapes({3, 1}, {4}), (Shape{3, 4}));
    EXPECT_EQ(broadcast_shapes({2, 1, 3}, {4, 1}), (Shape{2, 4, 3}));
    EXPECT_EQ(broadcast_shapes({1}, {1}), (Shape{1}));
    try {
        broadcast_shapes({2, 3}, {2});
        // Without FAIL, a call that throws nothing would let the test pass.
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "broadcast: incompatible shapes");
    }
    // Operand (4, 1) with strides (1, 1) inside a (2, 4, 3) result.
    EXPECT_EQ(broadcast_offset({4, 1}, {1, 1}, {1, 2, 2}, 3), 2u);
    // An axis of extent 1 adds nothing whatever its stride: 1*3 + 0 + 2*1 = 5.
    EXPECT_EQ(broadcast_offset({2, 1, 3}, {3, 3, 1}, {1, 2, 2}, 3), 5u);
}

TEST(Apply, StridedOperandsGiveTheLogicalResult) {
    // A column-major operand: its storage order differs from its index order.
    Array<double> a(Shape{2, 3}, Layout::ColMajor);
    Array<double> b(Shape{2, 3});
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            // Each value spells out its index, so a misplaced element is recognisable: a(1, 2) is
            // 12, b(1, 2) is 200, and their sum must be 212.
            a.at(i, j) = double(10 * i + j);
            b.at(i, j) = double(100 * (i + 1));
        }
    Array<double> sum = ops::map_typed<ops::Add, double>({&a, &b});
    EXPECT_EQ(sum.layout(), Layout::RowMajor);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(sum.at(i, j), double(10 * i + j + 100 * (i + 1)));
    // The row 0, 1, 2 is broadcast over both rows of a: it equals the first and differs throughout
    // from the second, 10, 11, 12.
    Array<double> row(Shape{3});
    for (std::size_t j = 0; j < 3; ++j) row.data()[j] = double(j);
    Array<bool> eq = ops::map_typed<ops::Equal, double>({&a, &row});
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(eq.at(0, j), 1);
        EXPECT_EQ(eq.at(1, j), 0);
    }
}

TEST(Apply, IntegersWrapAndNegationWraps) {
    Array<std::int32_t> a(Shape{1}), b(Shape{1});
    a.data()[0] = std::numeric_limits<std::int32_t>::max();
    b.data()[0] = 1;
    // Signed overflow is undefined in C++, so wrapping from the maximum to the minimum has to be
    // provided deliberately by the operation.
    EXPECT_EQ((ops::map_typed<ops::Add, std::int32_t>({&a, &b}).data()[0]), std::numeric_limits<std::int32_t>::min());
    a.data()[0] = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ((ops::map_typed<ops::Negative, std::int32_t>({&a}).data()[0]), std::numeric_limits<std::int32_t>::min());
    Array<bool> t(Shape{2});
    t.data()[0] = 7;  // any non-zero byte is true
    // The byte 7 must become 1 on conversion to i32 before it is negated; negating the raw byte
    // would give -7. The second element is never written, so its expected 0 relies on new arrays
    // starting zeroed.
    const Array<std::int32_t> negated = std::get<Array<std::int32_t>>(ops::map<ops::Negative>(AnyArray(t)));
    EXPECT_EQ(negated.data()[0], -1);
    EXPECT_EQ(negated.data()[1], 0);
}

namespace {

/// A row-major array of `shape` holding 0, 1, 2, ... in storage order.
Array<double> counting(const Shape &shape, Layout layout = Layout::RowMajor) {
    Array<double> a(shape, layout);
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = double(i);
    return a;
}

}  // namespace

TEST(Map, ZeroExtentsAndNoDimensions) {
    try {
        // Probes whether such arrays can be constructed; an invalid_argument here skips the whole
        // test, while one thrown further down still counts as a failure.
        Array<double> empty(Shape{0}), scalar(Shape{});
    } catch (const std::invalid_argument &e) {
        GTEST_SKIP() << "arrays of zero extents or no dimensions cannot be created yet: " << e.what();
    }
    struct Case {
        Shape a, b, out;
    };
    const Case cases[] = {
        {{0, 3}, {3}, {0, 3}}, {{0, 3}, {1}, {0, 3}}, {{2, 0}, {2, 1}, {2, 0}}, {{0}, {1}, {0}},
        {{}, {}, {}},          {{}, {2, 3}, {2, 3}},  {{2, 3}, {}, {2, 3}},     {{}, {0, 4}, {0, 4}},
    };
    for (const Case &c : cases) {
        const Array<double> a = counting(c.a), b = counting(c.b);
        const Array<double> sum = ops::map_typed<ops::Add, double>({&a, &b});
        EXPECT_EQ(sum.shape(), c.out);
        const Array<bool> eq = ops::map_typed<ops::Equal, double>({&a, &b});
        EXPECT_EQ(eq.shape(), c.out);
        // Every element against the broadcast operands' own.
        const std::size_t nd = c.out.size();
        for (std::size_t i = 0; i < sum.size(); ++i) {
            Shape idx(nd);
            // Unravels the flat index from the last axis: for shape (2, 3), i = 5 gives idx[1] = 5
            // % 3 = 2, then rest = 1 and idx[0] = 1. This presumes a row-major result. A zero
            // extent never reaches the modulo, because the sum then has no elements.
            for (std::size_t k = nd, rest = i; k-- > 0; rest /= c.out[k]) idx[k] = rest % c.out[k];
            const double x = a.data()[broadcast_offset(a.shape(), a.strides(), idx, nd)];
            const double y = b.data()[broadcast_offset(b.shape(), b.strides(), idx, nd)];
            EXPECT_EQ(sum.data()[i], x + y);
            EXPECT_EQ(eq.data()[i], x == y ? 1 : 0);
        }
    }
    for (const Shape &shape : {Shape{}, Shape{0}, Shape{3, 0}}) {
        const Array<double> a = counting(shape);
        const Array<double> neg = ops::map_typed<ops::Negative, double>({&a});
        EXPECT_EQ(neg.shape(), shape);
        if (shape.empty()) {
            // -0.0 compares equal to 0.0, so the sign bit is checked too; computing 0 - x instead
            // of negating would give +0.0.
            EXPECT_TRUE(neg.data()[0] == 0.0 && std::signbit(neg.data()[0]));
        }
    }
    // Having no elements does not excuse a mismatch: the last extents, 3 and 2, still conflict.
    const Array<double> a = counting({0, 3}), b = counting({2});
    EXPECT_THROW((ops::map_typed<ops::Add, double>({&a, &b})), std::invalid_argument);
}

TEST(Map, ColumnMajorOperandsKeepTheirLogicalElements) {
    // A lone operand keeps its layout; converting one keeps its logical order.
    const Array<double> a = counting({2, 3}, Layout::ColMajor);
    const Array<double> neg = ops::map_typed<ops::Negative, double>({&a});
    EXPECT_EQ(neg.layout(), Layout::ColMajor);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(neg.at(i, j), -a.at(i, j));
    Array<std::int32_t> ints(Shape{2, 3}, Layout::ColMajor);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) ints.at(i, j) = std::int32_t(10 * i + j);
    // The i32 operand is column-major and is computed in f64. Copying its storage straight into a
    // row-major array would put 10, the value of (1, 0), at (0, 1), where 1 belongs.
    const AnyArray sum = ops::map<ops::Add>(AnyArray(ints), AnyArray(counting({2, 3})));
    const Array<double> &s = std::get<Array<double>>(sum);
    EXPECT_EQ(s.layout(), Layout::RowMajor);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(s.at(i, j), double(10 * i + j) + double(3 * i + j));
}
