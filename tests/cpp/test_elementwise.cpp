#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "morvane/morvane.h"

using namespace morvane;

TEST(Promotion, TableAndTrueDivision) {
    const DType order[] = {kBool, kI32, kI64, kF32, kF64};
    const DType table[5][5] = {
        {kI32, kI32, kI64, kF32, kF64}, {kI32, kI32, kI64, kF32, kF64}, {kI64, kI64, kI64, kF64, kF64},
        {kF32, kF32, kF64, kF32, kF64}, {kF64, kF64, kF64, kF64, kF64},
    };
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            for (ElementwiseOp op :
                 {ElementwiseOp::Add, ElementwiseOp::Sub, ElementwiseOp::Mul, ElementwiseOp::Eq, ElementwiseOp::Ne})
                EXPECT_EQ(promote_types(order[i], order[j], op), table[i][j]);
            EXPECT_EQ(promote_types(order[i], order[j], ElementwiseOp::TrueDiv),
                      order[i] == kF32 && order[j] == kF32 ? kF32 : kF64);
        }
    EXPECT_THROW(promote_types(5, kF64, ElementwiseOp::Add), std::invalid_argument);
}

TEST(Broadcast, ShapesAndOffsets) {
    EXPECT_EQ(broadcast_shapes({3, 1}, {4}), (Shape{3, 4}));
    EXPECT_EQ(broadcast_shapes({2, 1, 3}, {4, 1}), (Shape{2, 4, 3}));
    EXPECT_EQ(broadcast_shapes({1}, {1}), (Shape{1}));
    try {
        broadcast_shapes({2, 3}, {2});
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "broadcast: incompatible shapes");
    }
    // Operand (4, 1) with strides (1, 1) inside a (2, 4, 3) result.
    EXPECT_EQ(broadcast_offset({4, 1}, {1, 1}, {1, 2, 2}, 3), 2u);
    EXPECT_EQ(broadcast_offset({2, 1, 3}, {3, 3, 1}, {1, 2, 2}, 3), 5u);
}

TEST(Apply, StridedOperandsGiveTheLogicalResult) {
    // A column-major operand: its storage order differs from its index order.
    Array<double> a(Shape{2, 3}, Layout::ColMajor);
    Array<double> b(Shape{2, 3});
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            a.at(i, j) = double(10 * i + j);
            b.at(i, j) = double(100 * (i + 1));
        }
    Array<double> sum = apply<ElementwiseOp::Add>(a, b);
    EXPECT_EQ(sum.layout(), Layout::RowMajor);
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(sum.at(i, j), double(10 * i + j + 100 * (i + 1)));
    Array<double> row(Shape{3});
    for (std::size_t j = 0; j < 3; ++j) row.data()[j] = double(j);
    Array<bool> eq = apply<ElementwiseOp::Eq>(a, row);
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(eq.at(0, j), 1);
        EXPECT_EQ(eq.at(1, j), 0);
    }
}

TEST(Apply, IntegersWrapAndNegationWraps) {
    Array<std::int32_t> a(Shape{1}), b(Shape{1});
    a.data()[0] = std::numeric_limits<std::int32_t>::max();
    b.data()[0] = 1;
    EXPECT_EQ(apply<ElementwiseOp::Add>(a, b).data()[0], std::numeric_limits<std::int32_t>::min());
    a.data()[0] = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(negate(a).data()[0], std::numeric_limits<std::int32_t>::min());
    Array<bool> t(Shape{2});
    t.data()[0] = 7;  // any non-zero byte is true
    EXPECT_EQ(negate(t).data()[0], -1);
    EXPECT_EQ(negate(t).data()[1], 0);
}
