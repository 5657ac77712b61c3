// Core pieces of the factorisations that Python does not reach directly: the
// order-keeping update kernels, integer quotients, exact elimination limits,
// and the element-type solve of integer factors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "expect_throw.h"
#include "morvane/linalg/detail/block_update.h"
#include "morvane/linalg/cholesky.h"
#include "morvane/linalg/eigen.h"
#include "morvane/linalg/detail/exact.h"
#include "morvane/linalg/determinant.h"
#include "morvane/linalg/inverse.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/solve.h"
#include "morvane/linalg/detail/row_ops.h"

using namespace morvane;

namespace {

// Compares bytes, not values, so 0.0 and -0.0 differ and a change in the last bit shows. The empty
// case returns early because data() may then be null, which memcmp does not allow.
template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Draws in double and then converts, so for one seed the float and double suites see the same
// sequence, rounded to T.
template <class T>
std::vector<T> random_values(std::size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    std::vector<T> v(count);
    for (T &x : v) x = static_cast<T>(normal(gen));
    return v;
}

}  // namespace

template <class T>
class UpdateKernels : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(UpdateKernels, FloatTypes);

TYPED_TEST(UpdateKernels, SubtractProductsKeepsTheOrderOfEachElement) {
    using T = TypeParam;
    // Shapes around every vector width, unroll and depth block boundary.
    for (std::size_t rows : {1u, 2u, 3u, 5u})
        for (std::size_t cols : {1u, 3u, 4u, 7u, 8u, 15u, 16u, 33u, 70u, 300u})
            for (std::size_t depth : {1u, 2u, 63u, 64u, 65u, 130u}) {
                // Each matrix has a stride wider than its row, by a different margin for C and B,
                // so a kernel that mixes up strides or assumes packed rows reads the wrong
                // elements.
                const std::size_t ldc = cols + 3, lda = depth + 1, ldb = cols + 5;
                std::vector<T> C = random_values<T>(rows * ldc, 1), A = random_values<T>(rows * lda, 2),
                               B = random_values<T>(depth * ldb, 3);
                // The copy includes the padding columns, so a write beyond cols also fails the
                // comparison.
                std::vector<T> want = C;
                for (std::size_t i = 0; i < rows; ++i)
                    for (std::size_t j = 0; j < cols; ++j) {
                        T x = want[i * ldc + j];
                        for (std::size_t k = 0; k < depth; ++k) {
                            // The product is rounded before it is subtracted, in ascending k. A
                            // fused operation or a regrouped sum could change the last bits, which
                            // the comparison does not forgive.
                            const T product = A[i * lda + k] * B[k * ldb + j];
                            x = x - product;
                        }
                        want[i * ldc + j] = x;
                    }
                subtract_products(C.data(), ldc, A.data(), lda, B.data(), ldb, rows, cols, depth);
                ASSERT_TRUE(same_bits(C, want)) << rows << "x" << cols << " depth " << depth;
            }
}

TYPED_TEST(UpdateKernels, RowOperationsMatchScalarLoops) {
    using T = TypeParam;
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 31u, 33u, 100u}) {
        std::vector<T> dst = random_values<T>(n, 4), src = random_values<T>(n, 5);
        std::vector<T> want = dst;
        const T m = T(0.37);
        for (std::size_t c = 0; c < n; ++c) {
            const T product = m * src[c];
            want[c] = want[c] - product;
        }
        sub_scaled(dst.data(), src.data(), m, n);
        ASSERT_TRUE(same_bits(dst, want));
        // Continues from the row already updated above. Multiplying by a rounded 1/3 may differ
        // from dividing by 3 in the last bit, so the kernel must truly divide.
        for (std::size_t c = 0; c < n; ++c) want[c] = want[c] / T(3);
        divide_row(dst.data(), T(3), n);
        ASSERT_TRUE(same_bits(dst, want));
    }
}

TEST(IntegerArithmetic, QuotientOfTheMostNegativeValueByMinusOneWraps) {
    // The true quotient, 2^63, does not fit in int64. The plain division is undefined in C++ and
    // traps on some processors, so quotient has to handle a divisor of -1 itself.
    EXPECT_EQ(quotient<std::int64_t>(std::numeric_limits<std::int64_t>::min(), -1),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(quotient<std::int32_t>(std::numeric_limits<std::int32_t>::min(), -1),
              std::numeric_limits<std::int32_t>::min());
    // Rounds toward zero: -3.5 becomes -3, not the floor -4.
    EXPECT_EQ(quotient<std::int32_t>(-7, 2), -3);
    EXPECT_EQ(quotient<std::int32_t>(7, -1), -7);
    EXPECT_EQ(sub_product<std::int32_t>(std::numeric_limits<std::int32_t>::min(), 1, 1),
              std::numeric_limits<std::int32_t>::max());
    // The magnitude 2^63 exceeds the int64 maximum by one but is exact as a double.
    EXPECT_EQ(magnitude<std::int64_t>(std::numeric_limits<std::int64_t>::min()), 9223372036854775808.0);
}

TEST(IntegerArithmetic, TruncatingSolveOfIntegerFactorsNeverTraps) {
    // The element-type procedure: back substitution divides by a pivot of −1.
    Array<std::int64_t> a(Shape{1, 1});
    a.data()[0] = -1;
    Array<std::int64_t> b(std::size_t(1));
    b.data()[0] = std::numeric_limits<std::int64_t>::min();
    Array<std::int64_t> x = a.lu().solve(b);
    EXPECT_EQ(x.data()[0], std::numeric_limits<std::int64_t>::min());

    // [[3, 1], [2, 0]]: the truncated multiplier 2/3 = 0 leaves a zero pivot.
    Array<std::int32_t> s(Shape{2, 2});
    s.data()[0] = 3, s.data()[1] = 1, s.data()[2] = 2, s.data()[3] = 0;
    Array<std::int32_t> rhs(std::size_t(2));
    // The true determinant is 3*0 - 1*2 = -2, so the singular verdict comes from truncation alone:
    // the second pivot is 0 - 0*1 = 0.
    expect_throw_message([&] { s.lu().solve(rhs); }, "solve: singular matrix");
}

TEST(ExactElimination, DeterminantAndOverflow) {
    const std::int64_t a[] = {1, 2, 3, 4};
    EXPECT_TRUE(exact::Echelon(a, 2).determinant() == -2);
    const std::int64_t big = std::int64_t(1) << 62;
    // The diagonal alone multiplies to 2^186, beyond even 128 bits. The constructor itself must
    // throw, before a determinant is asked for.
    const std::int64_t b[] = {big, 3, 5, 7, big, 11, 13, 17, big};
    EXPECT_THROW(exact::Echelon(b, 3), std::overflow_error);
    expect_throw_message([&] { exact::Echelon(b, 3); }, exact::kOverflow);
}

TEST(ExactElimination, RankSkipsZeroColumnsWithoutLosingARow) {
    // The first column has no pivot. In the second, row 0 clears the others: (0, 2, 4) becomes
    // zero and (0, 3, 7) becomes (0, 0, 1), which supplies the second pivot, hence rank 2.
    const std::int32_t a[] = {0, 1, 2, 0, 2, 4, 0, 3, 7};
    exact::Echelon e(a, 3);
    EXPECT_EQ(e.rank(), 2u);
    EXPECT_TRUE(e.singular());
    EXPECT_TRUE(e.determinant() == 0);
}

TEST(EigSym, LiteralBudgetAndDegenerateTolerance) {
    Array<double> a(Shape{1, 1});
    a.data()[0] = 5;
    // One row has no off-diagonal entry to rotate, whatever the tolerance.
    EigSymResult r = eig_sym(a, 100, 0.0);
    EXPECT_EQ(r.values.data()[0], 5.0);
    EXPECT_EQ(r.vectors.data()[0], 1.0);

    Array<double> z(Shape{3, 3});
    r = eig_sym(z, 100, -1.0);  // nothing to rotate: the zero pivot is left alone
    // In a 3x3 array the diagonal sits at 0, 4 and 8, the multiples of 4, so this expects the
    // identity exactly.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(r.vectors.data()[i], i % 4 == 0 ? 1.0 : 0.0);

    expect_throw_message([] { eig_sym(Array<double>(std::size_t(3)), 100, 1e-10); }, "eig_sym requires 2-D");
    // Leaves out the rotation budget, so the shorter form of the call must check the shape as
    // well.
    expect_throw_message([] { eig_sym(Array<double>(Shape{2, 3}), 1e-10); }, "eig_sym requires square");
}

TEST(EigSym, RotationCapCoversTheLinearBound) {
    // The iteration stops at tol·F; each rotation removes at least 1/N of the
    // off-diagonal sum of squares, whatever the matrix's scale.
    const std::size_t n = 50;
    Array<double> a(Shape{n, n});
    std::vector<double> v = random_values<double>(n * n, 7);
    // Taking the smaller index as the row mirrors the upper triangle, which makes the matrix
    // symmetric. At this scale squares are near 1e-300, and multiplying them by the squared
    // tolerance 1e-20 lands among the subnormals.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) a.data()[i * n + j] = 1e-150 * v[std::min(i, j) * n + std::max(i, j)];
    double off = 0, all = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            // Undoes the scaling before squaring, so the reference sums keep full precision.
            const double x = a.data()[i * n + j] * 1e150;
            all += x * x;
            if (i != j) off += x * x;
        }
    const double pairs = n * (n - 1) / 2.0;
    // After r rotations at most about off * exp(-r / pairs) is left, and it must fall to tol^2 *
    // all. Solving for r gives this bound: with 50*49/2 = 1225 pairs and a logarithm near 46,
    // roughly 56 thousand rotations.
    EXPECT_GE(static_cast<double>(jacobi_rotation_cap(n, 1e-10)), pairs * std::log(off / (1e-20 * all)));
    EXPECT_EQ(jacobi_rotation_cap(2, 1.0), 116u);
    // A zero tolerance would make that logarithm infinite, so the cap needs a finite value no
    // lower than the one for a tiny tolerance.
    EXPECT_GE(jacobi_rotation_cap(n, 0.0), jacobi_rotation_cap(n, 1e-300));
}

TEST(Cholesky, IntegerDiagonalTruncates) {
    Array<std::int64_t> a(Shape{2, 2});
    // The input is not symmetric on purpose of the check: l(1, 0) = 3 / 2 = 1 can come only from
    // the lower entry 3, as the upper one is 0. The diagonal is sqrt(5), cut to 2, and sqrt(7 -
    // 1*1), also cut to 2.
    a.data()[0] = 5, a.data()[1] = 0, a.data()[2] = 3, a.data()[3] = 7;
    Array<std::int64_t> l = a.cholesky();
    EXPECT_EQ(l.data()[0], 2);
    EXPECT_EQ(l.data()[1], 0);
    EXPECT_EQ(l.data()[2], 1);
    EXPECT_EQ(l.data()[3], 2);
}
