/*
 * Pins down what callers may rely on in Array: its shape, strides and storage after construction,
 * resize, copy and move, and the exact text of its errors. Strides count elements, and the size of
 * an array is the product of its extents, which makes an array with no dimensions hold one element
 * and an array with a zero extent hold none. Failures are mostly checked through
 * expect_throw_message, which compares the whole message but accepts any std::exception, so
 * EXPECT_THROW is used where the type matters. The last tests cover the element conversions,
 * including values the target type cannot hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "expect_throw.h"
#include "morvane/array.h"
#include "morvane/convert.h"

using namespace morvane;

TEST(DTypeTables, ItemsizeAndName) {
    EXPECT_EQ(dtype_itemsize(kI32), 4u);
    EXPECT_EQ(dtype_itemsize(kI64), 8u);
    EXPECT_EQ(dtype_itemsize(kF32), 4u);
    EXPECT_EQ(dtype_itemsize(kF64), 8u);
    EXPECT_EQ(dtype_itemsize(kBool), 1u);
    // Sizes are also defined for codes without a named constant here; 30 is the first code tested
    // that is refused.
    EXPECT_EQ(dtype_itemsize(27), 128u);
    EXPECT_EQ(dtype_itemsize(29), 1u);
    EXPECT_THROW(dtype_itemsize(30), std::invalid_argument);
    expect_throw_message([] { dtype_itemsize(30); }, "Unknown DType");
    EXPECT_STREQ(dtype_name(kF64), "f64");
    EXPECT_STREQ(dtype_name(kBool), "bool");
    // The name lookup answers with a placeholder for this code instead of throwing.
    EXPECT_STREQ(dtype_name(5), "unimplemented");
}

TEST(ArrayConstruction, ZeroFilledAlignedRowMajor) {
    Array<float> a({2, 2});
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a.ndim(), 2u);
    EXPECT_EQ(a.dtype(), kF32);
    // Strides are in elements: in bytes this f32 array would have 8 and 4.
    EXPECT_EQ(a.strides(), (Shape{2, 1}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a.at(i), 0.0f);

    Array<bool> b(Shape{3});
    EXPECT_EQ(b.dtype(), kBool);
    EXPECT_EQ(b.at(2), 0);
}

TEST(ArrayConstruction, LargeBlocksAlignedAndZeroed) {
    Array<double> big(Shape{std::size_t(3) << 20});  // 24 MiB: the huge-page path
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(big.data()) % 64, 0u);
    EXPECT_EQ(big.at(0), 0.0);
    EXPECT_EQ(big.at(big.size() - 1), 0.0);
    // Writing the last element and finding it in the copy shows that the copy reaches the end of
    // the block.
    big.at(big.size() - 1) = 1.0;
    Array<double> copy = big;
    EXPECT_EQ(copy.at(copy.size() - 1), 1.0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.data()) % 64, 0u);
}

TEST(ArrayConstruction, StridesPerLayout) {
    // Row-major: the last index moves by 1, the middle one by 4, the first by 3 * 4 = 12.
    EXPECT_EQ(Array<double>(Shape{2, 3, 4}).strides(), (Shape{12, 4, 1}));
    Array<double> f(Shape{2, 3, 4}, Layout::ColMajor);
    // Column-major runs the other way: 1, then 2, then 2 * 3 = 6.
    EXPECT_EQ(f.strides(), (Shape{1, 2, 6}));
    EXPECT_TRUE(f.is_f_contiguous());
    EXPECT_FALSE(f.is_c_contiguous());
    Array<double> c(Shape{2, 3});
    EXPECT_TRUE(c.is_c_contiguous());
    EXPECT_FALSE(c.is_f_contiguous());
    // With a single dimension both layouts have stride 1, so the array counts as contiguous in
    // both senses.
    EXPECT_TRUE(Array<double>(Shape{5}).is_f_contiguous());
}

TEST(ArrayConstruction, NoDimensionsHoldOneElement) {
    Array<int32_t> a(Shape{});
    EXPECT_EQ(a.ndim(), 0u);
    EXPECT_EQ(a.size(), 1u);
    EXPECT_TRUE(a.strides().empty());
    EXPECT_EQ(a.at(0), 0);
    EXPECT_THROW(a.at(1), std::out_of_range);
    EXPECT_TRUE(a.is_c_contiguous() && a.is_f_contiguous());
    a.at(0) = 7;
    const Array<int32_t> copy = a;
    EXPECT_EQ(copy.at(0), 7);
    EXPECT_EQ(copy.ndim(), 0u);
}

// Strides of an array without elements are 0, as NumPy's are; such an array
// owns no storage, and every walk over it reads nothing.
TEST(ArrayConstruction, ZeroExtentsHoldNothing) {
    for (const Shape &shape : {Shape{0}, Shape{3, 0, 2}, Shape{0, 4}}) {
        for (Layout layout : {Layout::RowMajor, Layout::ColMajor}) {
            const Array<double> a(shape, layout);
            EXPECT_EQ(a.size(), 0u);
            EXPECT_EQ(a.ndim(), shape.size());
            EXPECT_EQ(a.strides(), Shape(shape.size(), 0));
            EXPECT_EQ(a.data(), nullptr);
            EXPECT_TRUE(a.is_c_contiguous() && a.is_f_contiguous());
            EXPECT_THROW(a.at(0), std::out_of_range);
            const Array<double> copy = a;
            EXPECT_EQ(copy.shape(), shape);
            EXPECT_EQ(copy.size(), 0u);
        }
    }
    // A zero extent wins over extents whose product alone would not fit.
    const std::size_t big = std::size_t(1) << 40;
    // The first two extents alone multiply to 2^80, which does not fit in 64 bits; the zero must
    // still bring the count to 0.
    EXPECT_EQ(saturating_count({big, big, 0}), 0u);
    EXPECT_EQ(Array<double>(Shape{big, big, 0}).size(), 0u);
    // The product of no extents is 1, in line with the one element of an array without dimensions.
    EXPECT_EQ(saturating_count({}), 1u);
}

TEST(ArrayConstruction, ShapeErrors) {
    // Element counts that overflow 64 bits, or whose byte size does, never build a short array.
    const std::size_t big = std::size_t(1) << 32;
    // 2^32 * 2^32 is 2^64, which would wrap to a count of 0.
    EXPECT_THROW(Array<double>(Shape{big, big}), SizeTooLarge);
    // Here the count fits, but 2^61 elements of 8 bytes are again 2^64 bytes.
    EXPECT_THROW(Array<double>(Shape{std::size_t(1) << 61}), SizeTooLarge);
    EXPECT_THROW(Array<int64_t>(Shape{3, std::numeric_limits<std::size_t>::max()}), SizeTooLarge);
    expect_throw_message([&] { Array<double> a(Shape{big, big}); },
                         "cannot allocate an array of shape (4294967296, 4294967296) and type f64 "
                         "(its size exceeds the address space)");
    // One byte per element, so neither the count nor the byte size overflows 64 bits; the request
    // is still reported as beyond the address space.
    expect_throw_message([] { Array<bool> a(Shape{std::numeric_limits<std::size_t>::max()}); },
                         "cannot allocate an array of shape (18446744073709551615,) and type bool "
                         "(its size exceeds the address space)");
}

TEST(ArrayConstruction, RefusedMemoryIsReportedWithItsSize) {
    // (The refusal itself is exercised from Python: the sanitizer runtime of
    // these tests stops at a request that large instead of failing it.)
    EXPECT_STREQ(OutOfMemory({"an array", Shape{2, 3}, kF32}, std::uint64_t(3) << 40).what(),
                 "cannot allocate an array of shape (2, 3) and type f32 (not enough memory for 3 TiB)");
    // 1536 / 1024 gives the 1.5 KiB, and of() puts the operation's name in front of the message.
    EXPECT_STREQ(OutOfMemory({"a CSR matrix", Shape{5, 1}, kI64}, 1536).of("f").what(),
                 "f: cannot allocate a CSR matrix of shape (5, 1) and type i64 (not enough memory for 1.5 KiB)");
    // A size of 0 leaves the amount out of the message altogether.
    EXPECT_STREQ(OutOfMemory({"an array", Shape{7}, kBool}, 0).what(),
                 "cannot allocate an array of shape (7,) and type bool (not enough memory)");
    EXPECT_STREQ(OutOfMemory({"an array", Shape{7}, kBool}, 12).what(),
                 "cannot allocate an array of shape (7,) and type bool (not enough memory for 12 bytes)");
}

TEST(ArrayConstruction, FailuresCarryTheOperationOnceNamed) {
    try {
        // 3 * 2^62 elements still fit in 64 bits; it is the 4 bytes of each i32 that push the size
        // over.
        allocating_for("zeros", [] { return Array<int32_t>(Shape{std::size_t(1) << 62, 3}); });
        FAIL() << "no exception";
    } catch (const SizeTooLarge &e) {
        EXPECT_STREQ(e.what(),
                     "zeros: cannot allocate an array of shape (4611686018427387904, 3) and type i32 "
                     "(its size exceeds the address space)");
        // The first name given sticks: an inner operation knows best.
        EXPECT_STREQ(e.of("outer").what(), e.what());
    }
}

TEST(ArrayAccess, FlatAndTwoIndex) {
    Array<int64_t> a(Shape{2, 3});
    for (std::size_t i = 0; i < 6; ++i) a.at(i) = static_cast<int64_t>(i);
    EXPECT_EQ(a.at(5), 5);
    expect_throw_message([&] { a.at(6); }, "Array index out of bounds");
    // Row 1, column 2 is flat element 1 * 3 + 2 = 5.
    EXPECT_EQ(a.at(1, 2), 5);
    expect_throw_message([&] { a.at(2, 0); }, "at(i,j) out of bounds");
    Array<int64_t> v(Shape{4});
    // The dimension test comes before the bounds test.
    expect_throw_message([&] { v.at(9, 9); }, "at(i,j) requires ndim==2");
    // std::out_of_range is a std::logic_error too, so it is the message above that tells this case
    // from a bounds failure.
    EXPECT_THROW(v.at(0, 0), std::logic_error);
}

TEST(ArrayResize, KeepsFlatPrefixAndPads) {
    auto six = [] {
        Array<int32_t> a(Shape{6});
        for (std::size_t i = 0; i < 6; ++i) a.at(i) = static_cast<int32_t>(i + 1);
        return a;
    };
    Array<int32_t> grow = six();
    // Resizing keeps elements by flat position, not by index: the value 6 stays at flat element 5,
    // which is now row 1, column 1. The two added elements are zeros.
    grow.resize({2, 4});
    EXPECT_EQ(grow.size(), 8u);
    EXPECT_EQ(grow.strides(), (Shape{4, 1}));
    EXPECT_EQ(grow.at(5), 6);
    EXPECT_EQ(grow.at(6), 0);
    EXPECT_EQ(grow.at(7), 0);

    Array<int32_t> shrink = six();
    shrink.resize({2, 2});
    EXPECT_EQ(shrink.size(), 4u);
    EXPECT_EQ(shrink.at(3), 4);

    Array<int32_t> same = six();
    const int32_t *before = same.data();
    // The element count is unchanged, so the storage stays where it is and just the shape and
    // strides are replaced. Element (2, 1) is then flat element 2 * 2 + 1 = 5.
    same.resize({3, 2});
    EXPECT_EQ(same.data(), before);
    EXPECT_EQ(same.ndim(), 2u);
    EXPECT_EQ(same.at(2, 1), 6);

    Array<int32_t> huge = six();
    // The size is refused before the array is touched, so it keeps its six elements.
    expect_throw_message([&] { huge.resize({std::size_t(1) << 40, std::size_t(1) << 40}); },
                         "cannot allocate an array of shape (1099511627776, 1099511627776) and type i32 "
                         "(its size exceeds the address space)");
    EXPECT_EQ(huge.size(), 6u);

    // To no elements and back: nothing is kept, and the new elements are zeros.
    Array<int32_t> emptied = six();
    emptied.resize({2, 0});
    EXPECT_EQ(emptied.size(), 0u);
    EXPECT_EQ(emptied.data(), nullptr);
    emptied.resize({});
    EXPECT_EQ(emptied.size(), 1u);
    EXPECT_EQ(emptied.ndim(), 0u);
    EXPECT_EQ(emptied.at(0), 0);
    Array<int32_t> scalar = six();
    // Going straight from six elements to one keeps the first, 1, whereas the detour through an
    // empty shape above ended in 0.
    scalar.resize({});
    EXPECT_EQ(scalar.at(0), 1);
    EXPECT_TRUE(scalar.strides().empty());
}

TEST(ArrayCopyMove, IndependentCopiesAndEmptiedSource) {
    Array<double> a(Shape{3});
    a.at(0) = 1.5;
    Array<double> b = a;
    b.at(0) = 2.5;
    EXPECT_EQ(a.at(0), 1.5);
    Array<double> c = std::move(a);
    EXPECT_EQ(c.at(0), 1.5);
    EXPECT_EQ(a.data(), nullptr);
    // Assignment to an array that already has storage and a different value must replace its
    // contents.
    b = c;
    EXPECT_EQ(b.at(0), 1.5);
}

TEST(ElementConversion, Table) {
    // Fractions are cut off towards zero, so -1.7 below becomes -1 and not -2.
    EXPECT_EQ((convert_element<int64_t, double>(1.7)), 1);
    EXPECT_EQ((convert_element<int32_t, double>(-1.7)), -1);
    EXPECT_EQ((convert_element<bool, double>(0.0)), 0);
    EXPECT_EQ((convert_element<bool, double>(-0.0)), 0);
    // Truth means "not equal to zero": -0.0 equals zero and is false, while NaN equals nothing and
    // is true.
    EXPECT_EQ((convert_element<bool, double>(std::numeric_limits<double>::quiet_NaN())), 1);
    // Narrowing integers keeps the low 32 bits: 2^40 has none of them set, and 2^40 + 7 leaves 7.
    EXPECT_EQ((convert_element<int32_t, int64_t>(int64_t(1) << 40)), 0);
    EXPECT_EQ((convert_element<int32_t, int64_t>((int64_t(1) << 40) + 7)), 7);
    EXPECT_EQ((convert_element<float, double>(0.1)), 0.1f);
    EXPECT_EQ((convert_element<double, bool>(true)), 1.0);
}

// C++ leaves such casts undefined, so the conversion has to fix the result itself: NaN, infinities
// and values too large on either side all give the target's minimum.
TEST(ElementConversion, FloatToIntOutOfRangeIsMostNegative) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((convert_element<int32_t, double>(nan)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ((convert_element<int64_t, float>(std::numeric_limits<float>::infinity())),
              std::numeric_limits<int64_t>::min());
    EXPECT_EQ((convert_element<int32_t, double>(2147483648.0)), std::numeric_limits<int32_t>::min());
    // The range applies to the truncated value, so 2147483647.9 is still in range and becomes the
    // maximum.
    EXPECT_EQ((convert_element<int32_t, double>(2147483647.9)), 2147483647);
    EXPECT_EQ((convert_element<int32_t, double>(-2147483648.9)), std::numeric_limits<int32_t>::min());
    // 2^63 is about 9.22e18, so this value is just out of range.
    EXPECT_EQ((convert_element<int64_t, double>(9.3e18)), std::numeric_limits<int64_t>::min());
}

TEST(ElementConversion, BoolBytesReadAsTruth) {
    Array<bool> b(Shape{3});
    b.at(0) = 0;
    b.at(1) = 1;
    b.at(2) = 7;  // a byte written by a foreign buffer user
    Array<int32_t> i = convert<int32_t>(b);
    EXPECT_EQ(i.at(2), 1);
    Array<double> d = convert<double>(b);
    EXPECT_EQ(d.at(2), 1.0);
    // Even bool to bool is not a plain byte copy: the 7 comes out as 1.
    Array<bool> again = convert<bool>(b);
    EXPECT_EQ(again.at(2), 1);
}
