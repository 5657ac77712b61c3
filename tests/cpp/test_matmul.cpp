/*
 * Checks matrix and matrix-vector products, with batch broadcasting, bit for bit against scalar
 * references written from the definition. Random operands go through the public matmul and matvec,
 * then through matmul_with and matvec_with using a kernel pinned to each usable instruction set.
 * The references find every operand element from a broadcast batch index and the strides, and they
 * round differently: matmul fuses each multiply-add, while matvec rounds the product before
 * adding. The remaining tests cover error messages, result shapes, column-major operands and
 * integer wraparound.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "expect_throw.h"
#include "morvane/kernels/multiply_add.h"
#include "morvane/linalg/matmul.h"
#include "product_variants.h"

using namespace morvane;
using kernels::Isa;

namespace {

// Fills the storage in flat order whatever the layout, so the same draws form a different matrix
// under ColMajor. Operands also depend on how many values were drawn from gen before, so inserting
// a case changes the data of those after it.
template <class T>
Array<T> random_array(const Shape &shape, std::mt19937_64 &gen, Layout layout = Layout::RowMajor) {
    Array<T> a(shape, layout);
    std::uniform_real_distribution<double> value(-1, 1);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_floating_point_v<T>) a.data()[i] = static_cast<T>(value(gen));
        else a.data()[i] = static_cast<T>(gen());  // full range: products wrap
    }
    return a;
}

/// Element (index..., i, j) of `a` with index right-aligned against a
/// broadcast batch: dimensions of extent 1 are reused.
template <class T>
T element(const Array<T> &a, const Shape &batch_index, std::size_t i, std::size_t j) {
    // d is the number of batch dimensions of a and L that of the result. For a of shape (3, 7, 9)
    // and batch index (1, 2), d is 1 and L is 2, so its only batch dimension reads batch_index[1]
    // = 2 and the leading 1 is ignored.
    const std::size_t n = a.ndim(), d = n - 2, L = batch_index.size();
    // Going through the strides makes the reference independent of layout, which the column-major
    // tests need.
    std::size_t offset = i * a.strides()[n - 2] + j * a.strides()[n - 1];
    for (std::size_t k = 0; k < d; ++k)
        if (a.shape()[k] != 1) offset += batch_index[L - d + k] * a.strides()[k];
    return a.data()[offset];
}

/// The product element by element, straight from the definition: each C
/// element is the chain of its K fused multiply-adds from +0 in ascending k.
template <class T>
void expect_product(const Array<T> &C, const Array<T> &A, const Array<T> &B, const std::string &what) {
    // K comes from A, as the summed dimension no longer appears in the shape of C.
    const std::size_t n = C.ndim(), M = C.shape()[n - 2], N = C.shape()[n - 1], K = A.shape()[A.ndim() - 1];
    const Shape batch(C.shape().begin(), C.shape().end() - 2);
    Shape index(batch.size(), 0);
    // flat runs on across slices and is never reset, so C is read as dense row-major storage with
    // the batch dimensions outermost.
    for (std::size_t t = 0, flat = 0; t < saturating_count(batch); ++t) {
        for (std::size_t i = 0; i < M; ++i)
            for (std::size_t j = 0; j < N; ++j, ++flat) {
                // Starting from +0 also fixes the result for K = 0. The order of p matters for
                // floating types, because another order or grouping rounds differently and would
                // fail the comparison of bits.
                T want = T(0);
                for (std::size_t p = 0; p < K; ++p)
                    want = kernels::fused_multiply_add(element(A, index, i, p), element(B, index, p, j), want);
                if (std::memcmp(&C.data()[flat], &want, sizeof(T)) != 0) {
                    ADD_FAILURE() << what << ": element " << flat << " is " << C.data()[flat] << ", want " << want;
                    // Stops at the first wrong element, so that a broken kernel gives one message
                    // per product instead of thousands.
                    return;
                }
            }
        // Advances the batch index like an odometer, last dimension fastest, to keep in step with
        // flat. For batch (2, 3), index (0, 2) first becomes (0, 3), resets to (0, 0) and carries
        // to (1, 0). Testing k-- > 0 lets the unsigned counter stop after dimension 0 without
        // wrapping.
        for (std::size_t k = batch.size(); k-- > 0;) {
            if (++index[k] < batch[k]) break;
            index[k] = 0;
        }
    }
}

template <class T>
class Products : public ::testing::Test {};
TYPED_TEST_SUITE(Products, ProductElementTypes);

TYPED_TEST(Products, BatchedBroadcastingOnEveryKernel) {
    using T = TypeParam;
    std::mt19937_64 gen(1);
    struct Case {
        Shape a, b;
    };
    // Batch shapes (2, 1) x (3,) -> (2, 3); a single matrix reused across a
    // stack on either side; small slices spread over the pool; a few slices
    // large enough to be shared out one by one.
    const Case cases[] = {{{2, 1, 5, 7}, {3, 7, 9}},
                          {{2, 3, 4}, {4, 5}},
                          {{4, 5}, {3, 5, 2}},
                          {{1, 13, 1, 3}, {6, 1, 3, 70}},
                          {{64, 16, 16}, {64, 16, 16}},
                          {{3, 130, 40}, {40, 130}},
                          {{2, 2}, {2, 2}},
                          {{1, 1}, {1, 1}},
                          {{37, 19}, {19, 53}},
                          {{6, 100, 90}, {90, 120}},
                          {{2, 150, 150}, {150, 150}}};
    // Both operands can broadcast at once: (1, 13, 1, 3) by (6, 1, 3, 70) gives batch (6, 13),
    // which is 78 slices of one row by 70 columns, each side reused along a different dimension.
    for (const Case &c : cases) {
        const Array<T> A = random_array<T>(c.a, gen), B = random_array<T>(c.b, gen);
        expect_product(A.matmul(B), A, B, "dispatched");
        for (Isa isa : usable_isas()) {
            // Stands in for the dispatched slice product, so matmul_with keeps the shape checks
            // and batching while the kernel table is fixed. share and start are handed on
            // unchanged and must be, since they tell the kernel which part of the work is its own
            // and how to begin it.
            auto pinned = [isa](const T *a, const T *b, T *out, std::size_t M, std::size_t K, std::size_t N,
                                const kernels::Share &share, kernels::GemmStart start) {
                kernels::Products<T>::gemm_on(kernels::kernel_table(isa), a, b, out, M, K, N, share, start);
            };
            expect_product(matmul_with(A, B, pinned), A, B, "pinned " + std::to_string(int(isa)));
        }
    }
}

TYPED_TEST(Products, ShapesAndMessages) {
    using T = TypeParam;
    // The wording for mismatched inner dimensions depends on the element type: the floating one
    // ends in "mismatch", the integer one does not.
    constexpr bool floating = std::is_floating_point_v<T>;
    std::mt19937_64 gen(2);
    const Array<T> v = random_array<T>({4}, gen), m34 = random_array<T>({3, 4}, gen);
    const Array<T> m45 = random_array<T>({4, 5}, gen), s234 = random_array<T>({2, 3, 4}, gen);
    expect_throw_message([&] { v.matmul(m45); }, "matmul requires >=2-D");
    expect_throw_message([&] { m45.matmul(v); }, "matmul requires >=2-D");
    // The left side has 4 columns and the right side 3 rows. The next call repeats this with a
    // stack on the left, which must give the same message.
    expect_throw_message([&] { m34.matmul(m34); }, floating ? "matmul inner dims mismatch" : "matmul inner dims");
    expect_throw_message([&] { s234.matmul(m34); }, floating ? "matmul inner dims mismatch" : "matmul inner dims");
    const Array<T> b2 = random_array<T>({2, 4, 5}, gen), b3 = random_array<T>({3, 4, 5}, gen);
    // The inner dimensions agree here, so only the batch extents 2 and 3 can be refused: they
    // differ and neither is 1.
    expect_throw_message([&] { random_array<T>({2, 3, 4}, gen).matmul(b3); }, "matmul: incompatible batch shapes");
    EXPECT_EQ(s234.matmul(m45).shape(), (Shape{2, 3, 5}));
    // Batch (2, 1) against (3) broadcasts to (2, 3), followed by the 3 rows of A and the 5 columns
    // of b3.
    EXPECT_EQ(random_array<T>({2, 1, 3, 4}, gen).matmul(b3).shape(), (Shape{2, 3, 3, 5}));

    expect_throw_message([&] { v.matvec(v); }, "matvec: A must be >=2-D");
    expect_throw_message([&] { m34.matvec(random_array<T>({3}, gen)); }, "matvec inner dims");
    // An x with two dimensions is a stack of vectors, not a matrix: here two vectors of length 3
    // meet 4 columns, and the message says so with "(batched)".
    expect_throw_message([&] { m34.matvec(random_array<T>({2, 3}, gen)); }, "matvec inner dims (batched)");
    // The vector length fits, but the batches 2 and 3 do not; matvec reports that with the same
    // text as matmul, prefix included.
    expect_throw_message([&] { s234.matvec(random_array<T>({3, 4}, gen)); }, "matmul: incompatible batch shapes");
    EXPECT_EQ(m34.matvec(v).shape(), (Shape{3}));
    EXPECT_EQ(s234.matvec(v).shape(), (Shape{2, 3}));
    // One matrix is reused for five vectors, giving one result row per vector.
    EXPECT_EQ(m34.matvec(random_array<T>({5, 4}, gen)).shape(), (Shape{5, 3}));
}

/// Row i of the batched matrix-vector product, from the definition: products
/// rounded, then added in ascending column order from 0.
template <class T>
void expect_matvec(const Array<T> &y, const Array<T> &A, const Array<T> &x, const std::string &what) {
    const std::size_t M = A.shape()[A.ndim() - 2], K = A.shape()[A.ndim() - 1];
    const Shape batch(y.shape().begin(), y.shape().end() - 1);
    Shape index(batch.size(), 0);
    // All but the last dimension of x are batch dimensions, and they align from the right with
    // those of y.
    const std::size_t xd = x.ndim() - 1;
    for (std::size_t t = 0, flat = 0; t < saturating_count(batch); ++t) {
        // Start of this slice's vector within x. A dimension of extent 1 adds nothing, so its
        // vector is reused. From here x is read with a step of 1, so the vectors in x must be
        // contiguous.
        std::size_t x_off = 0;
        for (std::size_t k = 0; k < xd; ++k)
            if (x.shape()[k] != 1) x_off += index[batch.size() - xd + k] * x.strides()[k];
        for (std::size_t i = 0; i < M; ++i, ++flat) {
            T want = T(0);
            // Unlike the matmul reference this must not fuse: the separate rounding of the product
            // can change the last bit.
            for (std::size_t j = 0; j < K; ++j)
                want = kernels::multiply_then_add(element(A, index, i, j), x.data()[x_off + j], want);
            if (std::memcmp(&y.data()[flat], &want, sizeof(T)) != 0) {
                ADD_FAILURE() << what << ": element " << flat << " is " << y.data()[flat] << ", want " << want;
                return;
            }
        }
        for (std::size_t k = batch.size(); k-- > 0;) {
            if (++index[k] < batch[k]) break;
            index[k] = 0;
        }
    }
}

TYPED_TEST(Products, MatvecBatchedOnEveryKernel) {
    using T = TypeParam;
    std::mt19937_64 gen(3);
    struct Case {
        Shape a, x;
    };
    // Covers a matrix reused over vectors, (3, 4) by (5, 4), and a vector reused over matrices,
    // (100, 8, 8) by (1, 8), as well as both at once: (2, 1, 17, 9) by (3, 9) gives (2, 3, 17).
    const Case cases[] = {{{3, 4}, {4}},           {{2, 3, 4}, {4}},         {{3, 4}, {5, 4}},
                          {{2, 1, 17, 9}, {3, 9}}, {{40, 33, 20}, {40, 20}}, {{1000, 600}, {600}},
                          {{1, 1}, {1}},           {{100, 8, 8}, {1, 8}}};
    for (const Case &c : cases) {
        const Array<T> A = random_array<T>(c.a, gen), x = random_array<T>(c.x, gen);
        expect_matvec(A.matvec(x), A, x, "dispatched");
        for (Isa isa : usable_isas()) {
            // lda is the distance between rows of a, passed separately from the column count k, so
            // the kernel must not assume that the two are equal.
            auto pinned = [isa](const T *a, std::size_t lda, const T *v, T *y, std::size_t m, std::size_t k,
                                const kernels::Share &share) {
                kernels::Products<T>::matvec_on(kernels::kernel_table(isa), a, lda, v, y, m, k, share);
            };
            expect_matvec(matvec_with(A, x, pinned), A, x, "pinned " + std::to_string(int(isa)));
        }
    }
}

}  // namespace

TEST(ProductsLayout, ColumnMajorOperands) {
    std::mt19937_64 gen(4);
    const Array<double> a = random_array<double>({3, 4}, gen, Layout::ColMajor);
    const Array<double> b = random_array<double>({4, 2}, gen);
    // Two-dimensional double operands must be row-major on either side. In both calls the inner
    // dimensions agree, so the layout alone causes the error.
    expect_throw_message([&] { a.matmul(b); }, "matmul requires contiguous RowMajor");
    expect_throw_message([&] { b.matmul(random_array<double>({2, 3}, gen, Layout::ColMajor)); },
                         "matmul requires contiguous RowMajor");
    // Other element types and stacks read such operands through their strides.
    const Array<float> af = random_array<float>({3, 4}, gen, Layout::ColMajor);
    const Array<float> bf = random_array<float>({4, 2}, gen);
    expect_product(af.matmul(bf), af, bf, "f32 column-major");
    const Array<std::int64_t> ai = random_array<std::int64_t>({3, 4}, gen, Layout::ColMajor);
    // A stack of two on the right, so the single column-major matrix is reused for both slices.
    const Array<std::int64_t> bi = random_array<std::int64_t>({2, 4, 2}, gen);
    expect_product(ai.matmul(bi), ai, bi, "i64 column-major stack");
    const Array<double> x = random_array<double>({4}, gen);
    // The layout rule for double applies to matmul only: matvec accepts the same column-major
    // matrix that was refused above.
    expect_matvec(a.matvec(x), a, x, "f64 column-major matvec");
}

TEST(ProductsWrapping, IntegerProductsWrap) {
    Array<std::int32_t> a({1, 2});
    Array<std::int32_t> b({2, 1});
    a.data()[0] = 65536, a.data()[1] = 2;
    b.data()[0] = 65536, b.data()[1] = 3;
    EXPECT_EQ(a.matmul(b).data()[0], 6);  // 2^32 wraps to 0
    Array<std::int32_t> x(Shape{2});
    // The same numbers as b, so the exact sum is 2^32 + 6 = 4294967302, which is 6 modulo 2^32.
    x.data()[0] = 65536, x.data()[1] = 3;
    EXPECT_EQ(a.matvec(x).data()[0], 6);
}
