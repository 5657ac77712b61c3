/*
 * Checks compressed sparse matrices in row and column form: building from triplets or dense
 * arrays, converting, element access, products and the conjugate gradient solver. Small cases
 * compare the stored pointer, index and value arrays with worked-out ones. Random cases compare
 * with slow references written here, a dense accumulation for construction and a scan of the
 * result's columns for products, which keep the order of additions so that results can agree bit
 * for bit. Extents near 2^32 and 2^64 check index widths, refused allocations and work that must
 * not grow with the width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "expect_throw.h"
#include "morvane/sparse.h"

using namespace morvane;

namespace {

// Serves both as the longest extent an axis can have and, in reference_matmul, as a marker that no
// row index reaches.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// The three vectors are parallel: entry k is values[k] at (rows[k], cols[k]). Nothing here
// enforces equal lengths or valid indices, so tests can hand bad triplets to from_coo.
template <class T>
struct Triplets {
    std::vector<std::uint64_t> rows, cols;
    std::vector<T> values;
};

template <class M, class T>
M build(std::uint64_t r, std::uint64_t c, const Triplets<T> &t, bool drop_zeros = true) {
    return M::from_coo(r, c, IndexVector(t.rows.begin(), t.rows.end()), IndexVector(t.cols.begin(), t.cols.end()),
                       SparseVector<T>(t.values.begin(), t.values.end()), drop_zeros);
}

template <class V>
std::vector<typename V::value_type> vec(const V &v) {
    return {v.begin(), v.end()};
}

// widened() gives 64-bit indices for narrow and wide storage alike, so the expected vectors are
// written the same way for both widths.
std::vector<std::uint64_t> vec(const MinorIndex &v) { return v.widened(); }

using U = std::vector<std::uint64_t>;

template <class T>
Array<T> dense(std::initializer_list<std::initializer_list<T>> rows) {
    // The width comes from the first row, so the list needs at least one row and none longer than
    // the first.
    Array<T> a(Shape{rows.size(), rows.begin()->size()});
    std::size_t i = 0;
    for (auto row : rows) {
        std::size_t j = 0;
        for (T v : row) a.at(i, j++) = v;
        ++i;
    }
    return a;
}

template <class T>
Array<T> vector1d(std::initializer_list<T> values) {
    Array<T> a(values.size());
    std::size_t i = 0;
    for (T v : values) a.data()[i++] = v;
    return a;
}

}  // namespace

// ---- construction ---------------------------------------------------------------

TEST(SparseFromCoo, SortsIntoEitherFormat) {
    // The entries are (1,0) = 2, (0,1) = 3 and (0,0) = 1. Both pointer arrays come out as 0, 2, 3
    // and both index arrays as 0, 1, 0, so the values tell the formats apart: 1, 3, 2 by rows and
    // 1, 2, 3 by columns.
    Triplets<double> t{{1, 0, 0}, {0, 1, 0}, {2, 3, 1}};
    auto csr = build<CsrMatrix<double>>(2, 2, t);
    EXPECT_EQ(vec(csr.row_ptr()), (U{0, 2, 3}));
    EXPECT_EQ(vec(csr.col_ind()), (U{0, 1, 0}));
    EXPECT_EQ(vec(csr.values()), (std::vector<double>{1, 3, 2}));
    auto csc = build<CscMatrix<double>>(2, 2, t);
    EXPECT_EQ(vec(csc.col_ptr()), (U{0, 2, 3}));
    EXPECT_EQ(vec(csc.row_ind()), (U{0, 1, 0}));
    EXPECT_EQ(vec(csc.values()), (std::vector<double>{1, 2, 3}));
}

TEST(SparseFromCoo, DuplicatesSumInInputOrder) {
    // (1e16 + 1) + -1e16 differs from 1e16 + (1 + -1e16): the input order decides.
    Triplets<double> t{{0, 1, 0, 0}, {0, 0, 0, 0}, {1.0, 7.0, 1e16, -1e16}};
    for (bool drop : {true, false}) {
        auto csr = build<CsrMatrix<double>>(2, 1, t, drop);
        auto csc = build<CscMatrix<double>>(2, 1, t, drop);
        // Doubles near 1e16 are 2 apart, so 1.0 + 1e16 rounds back to 1e16 and the sum is 0.0;
        // adding the last two first would give 1.0. The check holds for both settings of drop
        // because at() gives zero for an entry that is not stored.
        double expected = -1e16 + (1e16 + 1.0);
        EXPECT_EQ(csr.at(0, 0), expected);
        EXPECT_EQ(csc.at(0, 0), expected);
    }
    Triplets<double> u{{0, 0}, {0, 0}, {1.5, 2.5}};
    auto m = build<CsrMatrix<double>>(1, 1, u);
    EXPECT_EQ(vec(m.values()), (std::vector<double>{4.0}));
}

TEST(SparseFromCoo, DropZerosRules) {
    struct Case {
        Triplets<double> t;
        bool drop;
        U ptr, ind;
        std::vector<double> values;
    };
    const double nan = std::nan("");
    // Zero is judged on the finished sum: 1, -1, 5 passes through 0 and is kept as 5, while 1, -1
    // is dropped. With drop false the cell stays as a stored 0. -0.0 counts as zero too.
    std::vector<Case> cases = {
        {{{0, 0}, {0, 0}, {1, -1}}, true, {0, 0}, {}, {}},
        {{{0, 0}, {0, 0}, {1, -1}}, false, {0, 1}, {0}, {0}},
        {{{0}, {0}, {0.0}}, true, {0, 0}, {}, {}},
        {{{0}, {0}, {-0.0}}, true, {0, 0}, {}, {}},
        {{{0}, {0}, {0.0}}, false, {0, 1}, {0}, {0}},
        {{{0, 0, 0}, {0, 0, 0}, {1, -1, 5}}, true, {0, 1}, {0}, {5}},
        {{{}, {}, {}}, true, {0, 0}, {}, {}},
    };
    for (const auto &c : cases) {
        auto m = build<CsrMatrix<double>>(1, 1, c.t, c.drop);
        EXPECT_EQ(vec(m.row_ptr()), c.ptr);
        EXPECT_EQ(vec(m.col_ind()), c.ind);
        EXPECT_EQ(vec(m.values()), c.values);
    }
    // A dropped zero never lets a later duplicate reach into the previous row.
    auto m = build<CsrMatrix<double>>(2, 4, Triplets<double>{{0, 1, 1}, {3, 3, 3}, {1, 0, 2}});
    // Entry (1,3) gets 0 and then 2. Were the 0 removed before the 2 arrived, the last stored
    // entry would be (0,3), in the same column, and adding to it would give 3 there and leave row
    // 1 empty.
    EXPECT_EQ(vec(m.row_ptr()), (U{0, 1, 2}));
    EXPECT_EQ(vec(m.col_ind()), (U{3, 3}));
    EXPECT_EQ(vec(m.values()), (std::vector<double>{1, 2}));
    // NaN is not zero.
    auto n = build<CsrMatrix<double>>(1, 2, Triplets<double>{{0}, {1}, {nan}});
    ASSERT_EQ(n.nnz(), 1u);
    EXPECT_TRUE(std::isnan(n.values()[0]));
}

TEST(SparseFromCoo, EmptyLinesAndIntegerWrap) {
    auto m = build<CsrMatrix<double>>(4, 1, Triplets<double>{{3, 1}, {0, 0}, {1, 2}});
    // Repeated pointers mark the empty rows 0 and 2: row i owns the entries from row_ptr[i] up to,
    // but not including, row_ptr[i + 1].
    EXPECT_EQ(vec(m.row_ptr()), (U{0, 0, 1, 1, 2}));
    EXPECT_EQ(vec(m.values()), (std::vector<double>{2, 1}));
    // Sums of integer duplicates wrap around: twice 2147483647 is 4294967294, which is -2 in 32
    // bits, and below, the smallest 64-bit value minus 1 becomes the largest.
    auto w = build<CsrMatrix<std::int32_t>>(1, 1, Triplets<std::int32_t>{{0, 0}, {0, 0}, {2147483647, 2147483647}});
    EXPECT_EQ(vec(w.values()), (std::vector<std::int32_t>{-2}));
    auto l = build<CscMatrix<std::int64_t>>(
        1, 1, Triplets<std::int64_t>{{0, 0}, {0, 0}, {std::numeric_limits<std::int64_t>::min(), -1}});
    EXPECT_EQ(vec(l.values()), (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max()}));
}

TEST(SparseFromCoo, ChecksInOrder) {
    // These triplets break two rules at once, with unequal lengths and a row 9 in a matrix of 2
    // rows. The message about lengths must come first.
    expect_throw_message([] { build<CsrMatrix<double>>(2, 2, Triplets<double>{{0, 9}, {0}, {1, 2}}); },
                         "COO triplets must have equal length");
    expect_throw_message([] { build<CsrMatrix<double>>(2, 2, Triplets<double>{{2}, {0}, {1}}); },
                         "CsrMatrix::from_coo index out of bounds");
    expect_throw_message([] { build<CscMatrix<double>>(2, 2, Triplets<double>{{0}, {2}, {1}}); },
                         "CscMatrix::from_coo index out of bounds");
    EXPECT_THROW(build<CsrMatrix<double>>(2, 2, Triplets<double>{{0, 5}, {0, 0}, {1, 1}}), std::out_of_range);
}

TEST(SparseFromCoo, PointerLengthThatWouldWrapIsRefused) {
    // lines + 1 wraps to 0 for 2^64 - 1 lines.
    EXPECT_THROW(build<CsrMatrix<double>>(kMaxU64, 1, Triplets<double>{{0}, {0}, {1}}), std::length_error);
    EXPECT_THROW(build<CscMatrix<double>>(1, kMaxU64, Triplets<double>{{0}, {0}, {1}}), std::length_error);
    EXPECT_THROW(CsrMatrix<float>(kMaxU64, 3), std::length_error);
    expect_throw_message([] { CscMatrix<float>(3, kMaxU64); },
                         "cannot allocate a CSC matrix of shape (3, 18446744073709551615) and type f32 "
                         "(its size exceeds the address space)");
    // The other axis may be that long: it needs no storage.
    auto wide = build<CsrMatrix<double>>(1, kMaxU64, Triplets<double>{{0}, {kMaxU64 - 1}, {1}});
    // The extent 2^64 - 1 goes beyond the signed index that at() takes, so the last columns can be
    // reached only from the end.
    EXPECT_EQ(wide.at(0, -1), 1.0);  // from the end: the last column
    EXPECT_EQ(wide.at(0, -2), 0.0);
    // Counted from the end, INT64_MIN is column 2^64 - 1 - 2^63 = 2^63 - 1, which exists and holds
    // nothing. In a matrix of 3 columns the same index is out of bounds.
    EXPECT_EQ(wide.at(-1, INT64_MIN), 0.0);
    // In column form the long axis is the one that needs pointers, so a matrix that fits in one
    // format can be refused in the other.
    expect_throw_message([&] { wide.to_csc(); },
                         "cannot allocate a CSC matrix of shape (1, 18446744073709551615) and type f64 "
                         "(its size exceeds the address space)");
    expect_throw_message([&] { wide.to_dense(); },
                         "cannot allocate an array of shape (1, 18446744073709551615) and type f64 "
                         "(its size exceeds the address space)");
}

TEST(SparseIndexWidth, FollowsTheMinorExtent) {
    const std::uint64_t limit = std::uint64_t(1) << 32;
    // An extent of 2^32 has 2^32 - 1 as its largest index, which still fits in 32 bits. One more
    // column brings in index 2^32 and needs the wide form.
    auto narrow = build<CsrMatrix<double>>(1, limit, Triplets<double>{{0, 0}, {limit - 1, 7}, {1, 2}});
    EXPECT_TRUE(narrow.col_ind().narrow());
    EXPECT_EQ(vec(narrow.col_ind()), (U{7, limit - 1}));
    EXPECT_EQ(narrow.at(0, static_cast<std::int64_t>(limit - 1)), 1.0);
    auto wide = build<CsrMatrix<double>>(1, limit + 1, Triplets<double>{{0, 0}, {limit, 7}, {1, 2}});
    EXPECT_FALSE(wide.col_ind().narrow());
    EXPECT_EQ(vec(wide.col_ind()), (U{7, limit}));
    EXPECT_EQ(wide.at(0, static_cast<std::int64_t>(limit)), 1.0);
    EXPECT_EQ(wide.export_indices().data()[1], static_cast<std::int64_t>(limit));

    // A tall CSC matrix holds row indices wide; its transpose keeps them as column indices.
    auto tall = build<CscMatrix<double>>(limit * 4, 2, Triplets<double>{{limit * 3, 5}, {1, 0}, {4, 6}});
    EXPECT_FALSE(tall.row_ind().narrow());
    // transposed() of a CSC matrix answers in row form, so the row indices become column indices
    // and stay wide.
    auto t = tall.transposed();
    EXPECT_FALSE(t.col_ind().narrow());
    EXPECT_EQ(t.at(1, static_cast<std::int64_t>(limit * 3)), 4.0);
    EXPECT_EQ(t.at(0, 5), 6.0);

    // Narrow times wide: the product shares the right operand's columns and width.
    auto left = build<CsrMatrix<double>>(2, 1, Triplets<double>{{0, 1}, {0, 0}, {2, -1}});
    // left is the column (2, -1), and wide holds 2 at column 7 and 1 at column 2^32, so the
    // product's rows are 4, 2 and -2, -1. left has a single column itself, which must not decide
    // the index width of the result.
    auto p = left.matmul(wide);
    EXPECT_FALSE(p.col_ind().narrow());
    EXPECT_EQ(vec(p.row_ptr()), (U{0, 2, 4}));
    EXPECT_EQ(vec(p.col_ind()), (U{7, limit, 7, limit}));
    EXPECT_EQ(vec(p.values()), (std::vector<double>{4, 2, -2, -1}));
    auto q = left.matmul(narrow);
    EXPECT_TRUE(q.col_ind().narrow());
    EXPECT_EQ(vec(q.col_ind()), (U{7, limit - 1, 7, limit - 1}));
}

TEST(SparseFromCoo, MatchesReferenceOnRandomTriplets) {
    // Compared with a dense accumulation of the same triplets in input order.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 40; ++trial) {
        // Up to 39 triplets in at most 36 cells, with values from -2 to 2, make duplicates and
        // sums of zero common. Those are the cases on which the two drop settings differ.
        const std::uint64_t R = 1 + rng() % 6, C = 1 + rng() % 6;
        const std::size_t n = rng() % 40;
        Triplets<std::int64_t> t;
        for (std::size_t k = 0; k < n; ++k) {
            t.rows.push_back(rng() % R);
            t.cols.push_back(rng() % C);
            t.values.push_back(static_cast<std::int64_t>(rng() % 5) - 2);
        }
        for (bool drop : {true, false}) {
            auto csr = build<CsrMatrix<std::int64_t>>(R, C, t, drop);
            auto csc = build<CscMatrix<std::int64_t>>(R, C, t, drop);
            std::vector<std::int64_t> sum(R * C, 0);
            std::vector<int> seen(R * C, 0);
            for (std::size_t k = 0; k < n; ++k) {
                sum[t.rows[k] * C + t.cols[k]] += t.values[k];
                seen[t.rows[k] * C + t.cols[k]] = 1;
            }
            std::size_t expected_nnz = 0;
            // A cell counts if some triplet named it and, with drop set, its sum is not zero. sum
            // alone cannot tell a cancelled cell from one that was not named, hence seen.
            for (std::size_t p = 0; p < R * C; ++p) expected_nnz += seen[p] && (!drop || sum[p] != 0);
            EXPECT_EQ(csr.nnz(), expected_nnz);
            EXPECT_EQ(csc.nnz(), expected_nnz);
            for (std::uint64_t i = 0; i < R; ++i)
                for (std::uint64_t j = 0; j < C; ++j) {
                    EXPECT_EQ(csr.at(i, j), sum[i * C + j]);
                    EXPECT_EQ(csc.at(i, j), sum[i * C + j]);
                }
            // Comparing each entry with the one before it in its row, strictly rising columns show
            // both the sorting and that duplicates were merged.
            for (std::uint64_t g = 0; g < R; ++g)
                for (auto k = csr.row_ptr()[g] + 1; k < csr.row_ptr()[g + 1]; ++k)
                    EXPECT_LT(csr.col_ind()[k - 1], csr.col_ind()[k]);
            EXPECT_EQ(vec(csr.to_csc().col_ptr()), vec(csc.col_ptr()));
            EXPECT_EQ(vec(csr.to_csc().row_ind()), vec(csc.row_ind()));
            EXPECT_EQ(vec(csr.to_csc().values()), vec(csc.values()));
        }
    }
}

TEST(SparseFromDense, BothFormats) {
    // -0.0 equals zero, so it is not stored. By columns the values come as 7, 5, and the empty
    // middle column repeats the pointer 1.
    auto a = dense<double>({{0, 0, 5}, {7, 0, -0.0}});
    auto csr = CsrMatrix<double>::from_dense(a);
    EXPECT_EQ(vec(csr.row_ptr()), (U{0, 1, 2}));
    EXPECT_EQ(vec(csr.col_ind()), (U{2, 0}));
    auto csc = CscMatrix<double>::from_dense(a);
    EXPECT_EQ(vec(csc.col_ptr()), (U{0, 1, 1, 2}));
    EXPECT_EQ(vec(csc.row_ind()), (U{1, 0}));
    EXPECT_EQ(vec(csc.values()), (std::vector<double>{7, 5}));

    auto zeros = CscMatrix<float>::from_dense(Array<float>(Shape{3, 3}));
    EXPECT_EQ(zeros.nnz(), 0u);
    EXPECT_EQ(vec(zeros.col_ptr()), (U{0, 0, 0, 0}));
    EXPECT_EQ(zeros.repr(), "csc_matrix(3 x 3, nnz=0)");
    expect_throw_message([] { CsrMatrix<double>::from_dense(Array<double>(std::size_t(3))); },
                         "from_dense requires 2-D");
    auto n = CsrMatrix<double>::from_dense(dense<double>({{std::nan("")}}));
    EXPECT_EQ(n.nnz(), 1u);
}

// ---- conversions and access -----------------------------------------------------

TEST(SparseConvert, DenseFormatsTransposeAccess) {
    auto m = build<CsrMatrix<std::int32_t>>(2, 3, Triplets<std::int32_t>{{0, 1}, {2, 0}, {5, 7}});
    auto d = m.to_dense();
    EXPECT_EQ(d.shape(), (Shape{2, 3}));
    EXPECT_EQ(std::vector<std::int32_t>(d.data(), d.data() + 6), (std::vector<std::int32_t>{0, 0, 5, 7, 0, 0}));
    auto csc = m.to_csc();
    EXPECT_EQ(vec(csc.col_ptr()), (U{0, 1, 1, 2}));
    EXPECT_EQ(vec(csc.row_ind()), (U{1, 0}));
    EXPECT_EQ(vec(csc.values()), (std::vector<std::int32_t>{7, 5}));
    auto back = csc.to_csr();
    EXPECT_EQ(vec(back.row_ptr()), (U{0, 1, 2}));
    EXPECT_EQ(vec(back.col_ind()), (U{2, 0}));
    EXPECT_EQ(vec(back.values()), (std::vector<std::int32_t>{5, 7}));

    // The transpose of a CSR matrix comes as a CSC matrix with the same arrays: row_ptr 0, 1, 2
    // returns as col_ptr, and col_ind 2, 0 as row_ind.
    auto t = m.transposed();
    EXPECT_EQ(t.rows(), 3u);
    EXPECT_EQ(t.cols(), 2u);
    EXPECT_EQ(vec(t.col_ptr()), (U{0, 1, 2}));
    EXPECT_EQ(vec(t.row_ind()), (U{2, 0}));
    auto td = t.to_dense();
    EXPECT_EQ(std::vector<std::int32_t>(td.data(), td.data() + 6), (std::vector<std::int32_t>{0, 7, 0, 0, 5, 0}));

    EXPECT_EQ(m.at(1, 0), 7);
    EXPECT_EQ(m.at(1, 1), 0);
    expect_throw_message([&] { m.at(2, 0); }, "CsrMatrix::at OOB");
    EXPECT_EQ(m.at(-1, -3), 7);  // negative indices count from the end
    // -2 + 2 rows is row 0 and -1 + 3 columns is column 2, where the 5 is stored. Row -3 of 2
    // would be -1 and is refused.
    EXPECT_EQ(csc.at(-2, -1), 5);
    expect_throw_message([&] { m.at(-3, 0); }, "CsrMatrix::at OOB");
    expect_throw_message([&] { m.at(0, INT64_MIN); }, "CsrMatrix::at OOB");
    expect_throw_message([&] { csc.at(0, 3); }, "CscMatrix::at OOB");
    expect_throw_message([&] { csc.at(0, -4); }, "CscMatrix::at OOB");
    EXPECT_EQ(m.repr(), "csr_matrix(2 x 3, nnz=2)");
}

TEST(SparseConvert, ExplicitZerosSurviveAndExports) {
    // With drop_zeros false the 0.0 at (0,1) is a stored entry, and conversions must carry stored
    // entries over whatever their values.
    auto m = build<CsrMatrix<double>>(2, 2, Triplets<double>{{0, 1}, {1, 0}, {0.0, 3.0}}, false);
    EXPECT_EQ(m.nnz(), 2u);
    EXPECT_EQ(m.to_csc().nnz(), 2u);
    EXPECT_EQ(m.transposed().to_csr().nnz(), 2u);
    auto p = m.export_pointers();
    EXPECT_EQ(p.dtype(), kI64);
    EXPECT_EQ(std::vector<std::int64_t>(p.data(), p.data() + 3), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(m.export_values().dtype(), kF64);
    auto empty = CsrMatrix<float>(3, 3);
    EXPECT_EQ(empty.export_pointers().size(), 4u);
    // A matrix without stored entries exports empty indices and values.
    EXPECT_EQ(empty.export_indices().shape(), Shape{0});
    EXPECT_EQ(empty.export_values().shape(), Shape{0});
}

// ---- products -------------------------------------------------------------------

namespace {

/// The row-by-row dense-accumulator product exactly as specified: every
/// result column is scanned when a row is emitted.
template <class T>
CsrMatrix<T> reference_matmul(const CsrMatrix<T> &a, const CsrMatrix<T> &b) {
    const std::uint64_t m = a.rows(), n = b.cols();
    // marker[c] == i means that acc[c] belongs to the current row i. Any other value makes acc[c]
    // stale, so marker needs no clearing between rows.
    std::vector<T> acc(n, T(0));
    std::vector<std::uint64_t> marker(n, kMaxU64);
    Triplets<T> out;
    for (std::uint64_t i = 0; i < m; ++i) {
        for (auto ka = a.row_ptr()[i]; ka < a.row_ptr()[i + 1]; ++ka) {
            const auto k = a.col_ind()[ka];
            for (auto kb = b.row_ptr()[k]; kb < b.row_ptr()[k + 1]; ++kb) {
                const auto c = b.col_ind()[kb];
                const T p = wrapping_mul(b.values()[kb], a.values()[ka]);
                // The first product for a column starts its sum, and later ones are added in the
                // order of a's entries in the row. Rounding depends on that order, so the bitwise
                // comparison does too.
                if (marker[c] == i) acc[c] = wrapping_add(p, acc[c]);
                else marker[c] = i, acc[c] = p;
            }
        }
        // Scanning the columns upwards emits them sorted, at a cost of n steps per row. Sums that
        // cancelled to zero are left out here, while NaN is kept since it differs from zero.
        for (std::uint64_t c = 0; c < n; ++c)
            if (marker[c] == i) {
                if (acc[c] != T(0)) out.rows.push_back(i), out.cols.push_back(c), out.values.push_back(acc[c]);
                acc[c] = T(0);
            }
    }
    return build<CsrMatrix<T>>(m, n, out, false);
}

template <class T>
CsrMatrix<T> random_csr(std::mt19937_64 &rng, std::uint64_t r, std::uint64_t c, std::size_t n, bool small_ints) {
    // Positions are drawn with repetition and duplicates sum, so the result has at most n entries,
    // fewer where sums are zero. r and c must not be 0, as they are divisors.
    Triplets<T> t;
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    for (std::size_t k = 0; k < n; ++k) {
        t.rows.push_back(rng() % r);
        t.cols.push_back(rng() % c);
        t.values.push_back(small_ints ? static_cast<T>(static_cast<int>(rng() % 5) - 2) : static_cast<T>(real(rng)));
    }
    return build<CsrMatrix<T>>(r, c, t);
}

template <class T>
void expect_same_matrix(const CsrMatrix<T> &x, const CsrMatrix<T> &y) {
    EXPECT_EQ(x.rows(), y.rows());
    EXPECT_EQ(x.cols(), y.cols());
    EXPECT_EQ(vec(x.row_ptr()), vec(y.row_ptr()));
    EXPECT_EQ(vec(x.col_ind()), vec(y.col_ind()));
    ASSERT_EQ(x.nnz(), y.nnz());
    for (std::size_t k = 0; k < x.nnz(); ++k)  // bit for bit, signs of zero included
        EXPECT_EQ(std::memcmp(&x.values()[k], &y.values()[k], sizeof(T)), 0);
}

}  // namespace

TEST(SparseProducts, MatvecExamples) {
    auto a = CsrMatrix<double>::from_dense(dense<double>({{1, 0, 2}, {0, 3, 0}}));
    auto y = a.matvec(vector1d<double>({1, 1, 1}));
    EXPECT_EQ(std::vector<double>(y.data(), y.data() + 2), (std::vector<double>{3, 3}));
    expect_throw_message([&] { a.matvec(vector1d<double>({1, 1})); }, "CsrMatrix::matvec: x must have length cols");
    // Having three elements is not enough: a 3 x 1 array is refused because x has to be
    // one-dimensional.
    expect_throw_message([&] { a.matvec(Array<double>(Shape{3, 1})); }, "CsrMatrix::matvec: x must have length cols");
    auto w = CsrMatrix<std::int32_t>::from_dense(dense<std::int32_t>({{2147483647, 2147483647}}));
    auto wy = w.matvec(vector1d<std::int32_t>({1, 1}));
    EXPECT_EQ(wy.data()[0], -2);
}

TEST(SparseProducts, MatmulExamples) {
    auto a = CsrMatrix<double>::from_dense(dense<double>({{1, 0, 2}, {0, 3, 0}}));
    // transposed() yields column form, so it goes back to CSR before the product. Row 0 with
    // itself gives 1 + 4 = 5 and row 1 gives 9; the two rows share no column, so no entry appears
    // off the diagonal.
    auto aat = a.matmul(a.transposed().to_csr());
    EXPECT_EQ(vec(aat.row_ptr()), (U{0, 1, 2}));
    EXPECT_EQ(vec(aat.col_ind()), (U{0, 1}));
    EXPECT_EQ(vec(aat.values()), (std::vector<double>{5, 9}));
    auto cancel = CsrMatrix<double>::from_dense(dense<double>({{1, 1}}))
                      .matmul(CsrMatrix<double>::from_dense(dense<double>({{1}, {-1}})));
    EXPECT_EQ(cancel.nnz(), 0u);
    EXPECT_EQ(vec(cancel.row_ptr()), (U{0, 0}));
    auto order = CsrMatrix<double>::from_dense(dense<double>({{1, 1}}))
                     .matmul(CsrMatrix<double>::from_dense(dense<double>({{0, 5}, {7, 0}})));
    // The left row meets column 1 (value 5) before column 0 (value 7), yet the result must list
    // column 0 first.
    EXPECT_EQ(vec(order.col_ind()), (U{0, 1}));
    EXPECT_EQ(vec(order.values()), (std::vector<double>{7, 5}));
    expect_throw_message([&] { a.matmul(a); }, "CsrMatrix::matmul: inner dims mismatch");
}

TEST(SparseProducts, MatmulMatchesDescribedMethodBitForBit) {
    std::mt19937_64 rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        const std::uint64_t m = 1 + rng() % 12, k = 1 + rng() % 12, n = 1 + rng() % 12;
        bool ints = trial % 2 == 0;
        auto a = random_csr<double>(rng, m, k, rng() % 60, ints);
        auto b = random_csr<double>(rng, k, n, rng() % 60, ints);
        expect_same_matrix(a.matmul(b), reference_matmul(a, b));
        auto af = random_csr<float>(rng, m, k, rng() % 60, false);
        auto bf = random_csr<float>(rng, k, n, rng() % 60, false);
        expect_same_matrix(af.matmul(bf), reference_matmul(af, bf));
        auto ai = random_csr<std::int32_t>(rng, m, k, rng() % 60, true);
        auto bi = random_csr<std::int32_t>(rng, k, n, rng() % 60, true);
        expect_same_matrix(ai.matmul(bi), reference_matmul(ai, bi));
    }
}

TEST(SparseProducts, WideResultsTakeTheGatherPathWithTheSameResult) {
    // Far wider than the work, so no dense accumulator of the result's width.
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 10; ++trial) {
        const std::uint64_t n = 100000;
        auto a = random_csr<double>(rng, 7, 6, 25, trial % 2 == 0);
        Triplets<double> t;
        for (int e = 0; e < 40; ++e) {
            t.rows.push_back(rng() % 6);
            // A quarter of the columns come from the last three of 100000 and the rest from the
            // first five, so entries collide often while the result spans its full width.
            t.cols.push_back(rng() % 4 == 0 ? n - 1 - rng() % 3 : rng() % 5);
            t.values.push_back(trial % 2 == 0 ? static_cast<double>(static_cast<int>(rng() % 5) - 2)
                                              : std::uniform_real_distribution<double>(-1, 1)(rng));
        }
        auto b = build<CsrMatrix<double>>(6, n, t);
        expect_same_matrix(a.matmul(b), reference_matmul(a, b));
    }
    // A 1 x 1 times a 1 x 2^62 matrix: no allocation of the width.
    auto one = build<CsrMatrix<double>>(1, 1, Triplets<double>{{0}, {0}, {2}});
    auto huge = build<CsrMatrix<double>>(1, std::uint64_t(1) << 62, Triplets<double>{{0}, {12345}, {3}});
    auto p = one.matmul(huge);
    EXPECT_EQ(p.cols(), std::uint64_t(1) << 62);
    EXPECT_EQ(p.at(0, 12345), 6.0);
}

TEST(SparseProducts, OuterProductOfLongVectorsIsFast) {
    // (2^20 x 1) @ (1 x 2^20) with one entry each: emitting must not scan every column of every row.
    const std::uint64_t n = std::uint64_t(1) << 20;
    auto col = build<CsrMatrix<double>>(n, 1, Triplets<double>{{n - 1}, {0}, {2}});
    auto row = build<CsrMatrix<double>>(1, n, Triplets<double>{{0}, {n - 1}, {3}});
    // Scanning 2^20 columns for each of 2^20 rows would take 2^40 steps to emit this single entry.
    auto p = col.matmul(row);
    EXPECT_EQ(p.nnz(), 1u);
    EXPECT_EQ(p.at(static_cast<std::int64_t>(n - 1), static_cast<std::int64_t>(n - 1)), 6.0);
}

// ---- conjugate gradient -------------------------------------------------------------

TEST(SparseCg, Examples) {
    auto a = CsrMatrix<double>::from_dense(dense<double>({{4, 1}, {1, 3}}));
    auto x = cg_solve(a, vector1d<double>({1, 2}), 1000, 1e-8).x;
    EXPECT_NEAR(x.data()[0], 1.0 / 11, 1e-12);
    EXPECT_NEAR(x.data()[1], 7.0 / 11, 1e-12);
    auto z = cg_solve(a, vector1d<double>({0, 0}), 1000, 1e-8).x;
    EXPECT_EQ(z.data()[0], 0.0);
    EXPECT_EQ(z.data()[1], 0.0);

    auto li = CsrMatrix<std::int64_t>::from_dense(dense<std::int64_t>({{2, 0}, {0, 2}}));
    // r = (4, 6) gives rs = 52 and p·Ap = 104, so the step is 0.5 and x = (2, 3) after one
    // iteration, with no fraction lost to the integer type.
    auto xi = cg_solve(li, vector1d<std::int64_t>({4, 6}), 1000, 1e-8).x;
    EXPECT_EQ(xi.data()[0], 2);
    EXPECT_EQ(xi.data()[1], 3);

    auto singular = CsrMatrix<double>::from_dense(dense<double>({{1, 0}, {0, 0}}));
    auto s = cg_solve(singular, vector1d<double>({1, 1}), 1000, 1e-8);
    // One step of length 2 along (1, 1), then p = (0, 2) has no curvature: stop there.
    EXPECT_EQ(s.x.data()[0], 2.0);
    EXPECT_EQ(s.x.data()[1], 2.0);
    // The first step leaves r·r at 2, so beta is 2 / 2 = 1 and p = (-1, 1) + (1, 1) = (0, 2). The
    // attempt that breaks down is not counted as an iteration.
    EXPECT_EQ(s.stop, CgStop::breakdown);
    EXPECT_EQ(s.iterations, 1);
    EXPECT_EQ(s.relative_residual, 1.0);  // r = (-1, 1) against b = (1, 1)

    // The iteration limit ends a solve that has not converged, and 0 steps is a limit too.
    auto limited = cg_solve(a, vector1d<double>({1, 2}), 1, 1e-8);
    EXPECT_EQ(limited.stop, CgStop::iteration_limit);
    EXPECT_EQ(limited.iterations, 1);
    EXPECT_GT(limited.relative_residual, 1e-8);
    auto none = cg_solve(a, vector1d<double>({1, 2}), 0, 1e-8);
    EXPECT_EQ(none.stop, CgStop::iteration_limit);
    // With no step taken x is still zero and the residual is b itself, hence a ratio of 1.
    EXPECT_EQ(none.relative_residual, 1.0);
    EXPECT_EQ(cg_solve(a, vector1d<double>({1, 2}), 1000, 1e-8).stop, CgStop::converged);

    expect_throw_message([] { cg_solve(CsrMatrix<double>(2, 3), vector1d<double>({1, 1}), 10, 1e-8); },
                         "cg_solve requires square");
    expect_throw_message([&] { cg_solve(a, vector1d<double>({1, 1, 1}), 10, 1e-8); }, "cg_solve: b size mismatch");
    expect_throw_message([&] { cg_solve(a, Array<double>(Shape{2, 1}), 10, 1e-8); }, "cg_solve: b size mismatch");
}

TEST(SparseCg, FloatStepsRoundToFloat) {
    // Same iteration written out with float vectors and double scalars.
    auto a = CsrMatrix<float>::from_dense(dense<float>({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}}));
    auto x = cg_solve(a, vector1d<float>({1, 2, 3}), 1000, 1e-8).x;
    float xr[3] = {0, 0, 0}, r[3] = {1, 2, 3}, p[3] = {1, 2, 3};
    const float A[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    auto dot = [](const float *u, const float *v) {
        double s = 0;
        for (int i = 0; i < 3; ++i) s = double(u[i]) * double(v[i]) + s;
        return s;
    };
    double rs_old = dot(r, r);
    const double goal = 1e-8 * std::sqrt(rs_old);
    double norm_a = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) norm_a = double(A[i][j]) * double(A[i][j]) + norm_a;
    // The breakdown test compares |p·Ap| with this floor times r·r. Using the Frobenius norm of A
    // ties the threshold to the scale of the matrix, and r·r ties it to the scale of the residual.
    const double floor = 1e-18 * std::sqrt(norm_a);
    for (int it = 0; it < 1000; ++it) {
        float ap[3];
        for (int i = 0; i < 3; ++i) {
            float s = 0;
            for (int j = 0; j < 3; ++j)
                if (A[i][j] != 0) s = A[i][j] * p[j] + s;
            ap[i] = s;
        }
        double pap = dot(p, ap);
        if (std::fabs(pap) <= floor * rs_old) break;
        double alpha = rs_old / pap;
        // The product is formed in double and rounded to float once, before a float addition.
        // Doing the whole update in double could round differently and break the exact comparison
        // at the end.
        for (int i = 0; i < 3; ++i) xr[i] = xr[i] + float(double(p[i]) * alpha);
        for (int i = 0; i < 3; ++i) r[i] = r[i] - float(double(ap[i]) * alpha);
        double rs_new = dot(r, r);
        // Convergence is tested after x and r have moved and before p does. beta still needs the
        // previous rs_old, so that is replaced last.
        if (std::sqrt(rs_new) < goal) break;
        double beta = rs_new / rs_old;
        for (int i = 0; i < 3; ++i) p[i] = r[i] + float(double(p[i]) * beta);
        rs_old = rs_new;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(x.data()[i], xr[i]);
}

TEST(SparseCg, IntegerStepsOutOfRangeGiveMostNegative) {
    EXPECT_EQ(detail::cg_step<std::int32_t>(1e30, 5), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(detail::cg_step<std::int64_t>(std::nan(""), 5), std::numeric_limits<std::int64_t>::min());
    // Products in range are cut toward zero: -1.5 gives -1 and 1.5 gives 1. Those out of range and
    // NaN, for which a plain C++ cast is undefined, give the smallest value of the type.
    EXPECT_EQ(detail::cg_step<std::int32_t>(-0.5, 3), -1);
    EXPECT_EQ(detail::cg_step<std::int64_t>(0.5, 3), 1);
    // A system whose steps overflow: it returns without undefined behaviour.
    auto a = CsrMatrix<std::int32_t>::from_dense(dense<std::int32_t>({{1, 2147483647}, {2147483647, -5}}));
    auto x = cg_solve(a, vector1d<std::int32_t>({2147483647, -2147483647}), 1000, 1e-8).x;
    EXPECT_EQ(x.size(), 2u);
}
