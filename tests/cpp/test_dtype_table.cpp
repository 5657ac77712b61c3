/*
 * Checks the table that ties each element type to its runtime dtype code. The run-time tests walk
 * ElementTypes with a fold expression, compare each row with facts taken from the C++ type itself,
 * and then look rows up by kind and bit width. The compile-time test pins the type lists and
 * variants built over those element types, so a mismatch there stops the build instead of failing
 * a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <variant>

#include "morvane/any_array.h"
#include "morvane/sparse/any_sparse.h"

using namespace morvane;

namespace {

/// Every row describes the C++ type in its place of ElementTypes: its code
/// finds it, its size and kind are those of the type.
template <class... Ts>
void expect_rows_describe(TypeList<Ts...>) {
    (
        [] {
            using T = Ts;
            const DTypeRow &row = dtype_row<T>;
            // Comparing addresses requires find_dtype to return the table's own row, not a copy
            // with equal fields.
            EXPECT_EQ(find_dtype(row.code), &row);
            EXPECT_EQ(dtype_of<T>, row.code);
            EXPECT_EQ(row.itemsize, sizeof(storage_t<T>));
            EXPECT_EQ(row.dlpack.bits, 8 * sizeof(storage_t<T>));
            EXPECT_EQ(std::strlen(row.buffer_format), 1u);
            // bool needs its own branch: it is not a floating-point type and would otherwise fall
            // through to Integer.
            const NumberKind kind = std::is_same_v<T, bool>       ? NumberKind::Bool
                                    : std::is_floating_point_v<T> ? NumberKind::Float
                                                                  : NumberKind::Integer;
            EXPECT_EQ(row.kind, kind);
            // Goes from the run-time code to a type tag and back, so a branch wired to the wrong
            // type yields a different code.
            EXPECT_EQ(dispatch_dtype(row.code, [](auto tag) { return dtype_of<typename decltype(tag)::type>; }),
                      row.code);
        }(),
        ...);
}

}  // namespace

TEST(DTypeTable, RowsDescribeTheirTypes) { expect_rows_describe(ElementTypes{}); }

TEST(DTypeTable, NarrowestRowOfAKindThatHoldsTheBits) {
    EXPECT_EQ(row_for(NumberKind::Integer, 8).code, kI32);
    EXPECT_EQ(row_for(NumberKind::Integer, 33).code, kI64);
    EXPECT_EQ(row_for(NumberKind::Integer, 65).code, kI64);  // none is wide enough: the widest
    EXPECT_EQ(row_for(NumberKind::Integer).code, kI64);
    EXPECT_EQ(row_for(NumberKind::Float, 16).code, kF32);
    EXPECT_EQ(row_for(NumberKind::Float, 64).code, kF64);
    EXPECT_EQ(row_for(NumberKind::Float).code, kF64);
    EXPECT_EQ(row_for(NumberKind::Bool).code, kBool);
}

TEST(DTypeTable, SparseVariantsHoldEveryTypeButBool) {
    static_assert(std::is_same_v<without_t<bool, TypeList<bool, int, bool, float>>, TypeList<int, float>>);
    static_assert(std::is_same_v<SparseElementTypes, TypeList<float, double, std::int32_t, std::int64_t>>);
    static_assert(std::variant_size_v<AnyCsr> == ElementTypes::size - 1);
    static_assert(std::is_same_v<std::variant_alternative_t<3, AnyCsc>, CscMatrix<std::int64_t>>);
    static_assert(std::is_same_v<variant_over_dtypes<Array>, AnyArray>);
    SUCCEED();
}
