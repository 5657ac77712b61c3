// The packed elimination update gives every element the scalar loop's
// operations (for k ascending, the product rounded, then subtracted) on every
// instruction-set unit, at tile, panel and depth-block edges, and whatever
// the number of threads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/elimination_update.h"
#include "morvane/kernels/table.h"
#include "morvane/parallel.h"
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

/// Values in [-2, 2] with zeros of both signs, and now and then an infinity or a NaN.
template <class T>
std::vector<T> values(std::size_t n, std::mt19937_64 &gen, bool special) {
    std::uniform_real_distribution<T> value(-2, 2);
    // Two hundred equally likely kinds set the mix: 0 to 19 give +0 and 20 to 39 give -0, a tenth
    // each, and 198 and 199 are kept for the special values.
    std::uniform_int_distribution<int> kind(0, 199);
    std::vector<T> v(n);
    for (T &x : v) {
        const int c = kind(gen);
        x = c < 20 ? T(0) : c < 40 ? -T(0) : value(gen);
        // Kinds 198 and 199 have already drawn an ordinary value above, so the generator advances
        // by the same calls whether or not special is set.
        if (special && c == 199) x = std::numeric_limits<T>::infinity();
        if (special && c == 198) x = std::numeric_limits<T>::quiet_NaN();
    }
    return v;
}

// C comes in by value, so the caller's matrix stays as the starting point for other runs. Columns
// from cols up to ldc are returned as they came, which lets a comparison of whole buffers also
// catch a write into that padding.
template <class T>
std::vector<T> scalar_update(std::vector<T> C, std::size_t ldc, const std::vector<T> &A, std::size_t lda,
                             const std::vector<T> &B, std::size_t ldb, std::size_t rows, std::size_t cols,
                             std::size_t depth) {
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j) {
            T x = C[i * ldc + j];
            for (std::size_t p = 0; p < depth; ++p) {
                // The product is a value of its own before the subtraction. A fused
                // multiply-subtract would round once instead of twice and could change the last
                // bit.
                const T product = A[i * lda + p] * B[p * ldb + j];
                x = x - product;
            }
            C[i * ldc + j] = x;
        }
    return C;
}

// Comparing bytes tells -0 from +0 and accepts a NaN with the same bits, where == would do
// neither. The size test comes first so that memcmp stays within both buffers.
template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

struct Dims {
    std::size_t rows, cols, depth;
};

template <class T>
std::vector<k::EliminationUpdateUnit<T>> units_here() {
    std::vector<k::EliminationUpdateUnit<T>> units;
    for (k::Isa isa : usable_isas()) units.push_back(k::kernel_table(isa).packed_update.of<T>());
    return units;
}

}  // namespace

template <class T>
class PackedUpdate : public ::testing::Test {};
using FloatTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(PackedUpdate, FloatTypes);

TYPED_TEST(PackedUpdate, EveryUnitKeepsTheScalarOrder) {
    using T = TypeParam;
    std::mt19937_64 gen(1);
    // Around every tile height (4, 6, 12 rows) and width (8 to 32 columns).
    for (const auto &unit : units_here<T>())
        for (Dims d : {Dims{1, 1, 1}, Dims{3, 7, 2}, Dims{4, 8, 5}, Dims{7, 17, 9}, Dims{12, 32, 3}, Dims{13, 33, 40},
                       Dims{25, 65, 17}}) {
            const std::size_t ldc = d.cols + 3, lda = d.depth + 2, ldb = d.cols + 5;
            const auto C = values<T>(d.rows * ldc, gen, true), A = values<T>(d.rows * lda, gen, true);
            const auto B = values<T>(d.depth * ldb, gen, true);
            // Packed panels hold whole tiles, so both sizes round up: 13 rows with MR 6 need (13 +
            // 5) / 6 * 6 = 18. Smaller buffers would have no room for the last partial tile.
            const std::size_t mp = (d.rows + unit.MR - 1) / unit.MR * unit.MR;
            const std::size_t np = (d.cols + unit.NR - 1) / unit.NR * unit.NR;
            std::vector<T> pa(mp * d.depth), pb(np * d.depth), got = C;
            unit.pack_a(A.data(), lda, d.rows, d.depth, pa.data());
            unit.pack_b(B.data(), ldb, d.depth, d.cols, pb.data());
            unit.block(d.depth, pa.data(), d.rows, pb.data(), d.cols, got.data(), ldc);
            EXPECT_TRUE(same_bits(got, scalar_update(C, ldc, A, lda, B, ldb, d.rows, d.cols, d.depth)))
                << "tile " << unit.MR << "x" << unit.NR << ", " << d.rows << "x" << d.cols << " depth " << d.depth;
        }
}

TYPED_TEST(PackedUpdate, BlocksAndThreadsDoNotChangeBits) {
    using T = TypeParam;
    std::mt19937_64 gen(2);
    // Several blocks of C each way, depths across the 256-deep blocks, and
    // (on the calling thread alone) rows across several slabs of packed A,
    // with packing space that the thread keeps, grows, or cannot keep (2300
    // columns), one call after another.
    for (Dims d :
         {Dims{200, 300, 70}, Dims{97, 530, 257}, Dims{130, 40, 600}, Dims{20, 2300, 260}, Dims{1031, 45, 300}}) {
        const std::size_t ldc = d.cols + 1, lda = d.depth + 3, ldb = d.cols + 2;
        const auto C = values<T>(d.rows * ldc, gen, false), A = values<T>(d.rows * lda, gen, false);
        const auto B = values<T>(d.depth * ldb, gen, false);
        // One reference serves the three helper counts, so they must also agree with each other.
        // Depths 257, 260, 300 and 600 exceed 256, so a later depth block has to go on from the C
        // that the earlier one left.
        const auto want = scalar_update(C, ldc, A, lda, B, ldb, d.rows, d.cols, d.depth);
        for (std::size_t helpers : {0u, 1u, 3u}) {
            auto got = C;
            k::elimination_update(got.data(), ldc, A.data(), lda, B.data(), ldb, d.rows, d.cols, d.depth,
                                  morvane::pool_share(helpers));
            EXPECT_TRUE(same_bits(got, want))
                << d.rows << "x" << d.cols << " depth " << d.depth << ", " << helpers << " helpers";
        }
    }
}

TYPED_TEST(PackedUpdate, EveryUnitBackSubstitutesInTheScalarOrder) {
    using T = TypeParam;
    std::mt19937_64 gen(3);
    for (const auto &unit : units_here<T>())
        for (std::size_t n : {1u, 2u, 9u, 40u}) {
            const std::size_t w = unit.chain_width, ldu = n + 1;
            auto U = values<T>(n * ldu, gen, true);
            // This overwrites a zero, infinity or NaN that values may have put on the diagonal;
            // the pivots run 1.5, 2.5, 3.5 and repeat. Entries below the diagonal stay random, and
            // the reference never reads them.
            for (std::size_t i = 0; i < n; ++i) U[i * ldu + i] = T(1.5) + T(i % 3);  // nonzero pivots
            const auto X = values<T>(n * w, gen, true);
            auto want = X, got = X;
            // Rows go from last to first, since row i needs the rows k > i of want already solved.
            // The test i-- > 0 suits an unsigned index: n = 2 visits 1, then 0, and stops.
            for (std::size_t i = n; i-- > 0;)
                for (std::size_t c = 0; c < w; ++c) {
                    T x = want[i * w + c];
                    for (std::size_t k = i + 1; k < n; ++k) {
                        const T product = U[i * ldu + k] * want[k * w + c];
                        x = x - product;
                    }
                    want[i * w + c] = x / U[i * ldu + i];
                }
            unit.back_substitute(U.data(), ldu, got.data(), n);
            EXPECT_TRUE(same_bits(got, want)) << "width " << w << ", n " << n;
        }
}
