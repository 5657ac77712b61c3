#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "morvane/kernels/gemm.h"
#include "morvane/kernels/multiply_add.h"
#include "product_variants.h"

using namespace morvane::kernels;

namespace {

struct Dims {
    std::size_t M, K, N;
};

std::string describe(Isa isa, Dims d) {
    const char *name = isa == Isa::Portable ? "portable" : isa == Isa::Avx2 ? "avx2" : "avx512";
    return std::string(name) + " " + std::to_string(d.M) + "x" + std::to_string(d.K) + "x" + std::to_string(d.N);
}

/// Random elements; floats include signed zeros so that a kernel which
/// starts a sum from a product, or flips a zero's sign, shows.
template <class T>
std::vector<T> random_values(std::size_t n, std::mt19937_64 &gen) {
    std::vector<T> v(n);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> value(-1, 1);
        std::uniform_int_distribution<int> kind(0, 9);
        for (T &x : v) {
            const int k = kind(gen);
            x = k == 0 ? T(0) : k == 1 ? -T(0) : value(gen);
        }
    } else {
        for (T &x : v) x = static_cast<T>(gen());  // full range: products wrap
    }
    return v;
}

/// C0 + A*B as the chain each element must receive: its K updates in
/// ascending k, each one fused multiply-add (wrapping for integers).
template <class T>
std::vector<T> chain(const std::vector<T> &A, const std::vector<T> &B, std::vector<T> C, Dims d) {
    for (std::size_t i = 0; i < d.M; ++i)
        for (std::size_t j = 0; j < d.N; ++j) {
            T c = C[i * d.N + j];
            for (std::size_t p = 0; p < d.K; ++p) c = fused_multiply_add(A[i * d.K + p], B[p * d.N + j], c);
            C[i * d.N + j] = c;
        }
    return C;
}

template <class T>
void expect_same_bits(const std::vector<T> &got, const std::vector<T> &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0) {
            ADD_FAILURE() << what << ": element " << i << " is " << got[i] << ", the chain gives " << want[i];
            return;
        }
}

// Shapes around every block edge: tails narrower than a register (N = 3, 7),
// exact register widths (N = 4, 8, 16, 32), tiles cut in M and N, K crossing
// the depth blocks (192, 256) twice, M crossing the row blocks (96, 120), N the
// column block (3072); single rows, columns and depths; products large
// enough to be shared with the pool, cut into rows and columns of blocks.
const Dims kShapes[] = {{1, 1, 1},      {1, 300, 1},  {5, 9, 91},   {16, 16, 16}, {3, 5, 3},
                        {4, 6, 7},      {7, 3, 4},    {7, 3, 8},    {6, 2, 16},   {12, 4, 32},
                        {13, 1, 17},    {1, 17, 33},  {25, 40, 1},  {24, 64, 32}, {250, 530, 37},
                        {37, 270, 450}, {7, 3, 3100}, {2, 1, 3075}, {193, 7, 41}, {40, 40, 3100}};

template <class T>
class GemmVariants : public ::testing::Test {};
TYPED_TEST_SUITE(GemmVariants, ProductElementTypes);

TYPED_TEST(GemmVariants, EveryVariantGivesTheChainBitForBit) {
    using T = TypeParam;
    std::mt19937_64 gen(42);
    for (Dims d : kShapes) {
        const auto A = random_values<T>(d.M * d.K, gen), B = random_values<T>(d.K * d.N, gen);
        const auto C0 = random_values<T>(d.M * d.N, gen);  // the kernels accumulate
        const auto want = chain(A, B, C0, d);
        for (Isa isa : usable_isas())
            for (Threads threads : {Threads::Caller, Threads::Pool}) {
                auto C = C0;
                Products<T>::gemm_on(kernel_table(isa), A.data(), B.data(), C.data(), d.M, d.K, d.N,
                                     product_share(threads, d.M * d.K * d.N));
                expect_same_bits(C, want, describe(isa, d) + (threads == Threads::Pool ? " pool" : ""));
            }
    }
}

TYPED_TEST(GemmVariants, ZeroFilledCStartsTheChainAtPositiveZero) {
    using T = TypeParam;
    std::mt19937_64 gen(7);
    for (Isa isa : usable_isas())
        for (Dims d : {Dims{9, 1, 19}, Dims{30, 3, 70}}) {
            auto A = random_values<T>(d.M * d.K, gen), B = random_values<T>(d.K * d.N, gen);
            const std::vector<T> C0(d.M * d.N, T(0));
            auto C = C0;
            Products<T>::gemm_on(kernel_table(isa), A.data(), B.data(), C.data(), d.M, d.K, d.N,
                                 product_share(Threads::Pool, d.M * d.K * d.N));
            expect_same_bits(C, chain(A, B, C0, d), describe(isa, d));
        }
}

TYPED_TEST(GemmVariants, FreshCIsWrittenWithoutBeingRead) {
    using T = TypeParam;
    std::mt19937_64 gen(8);
    // Whatever a fresh C holds (NaN here, for floats) never enters a chain.
    const T junk = std::is_floating_point_v<T> ? std::numeric_limits<T>::quiet_NaN() : T(-7);
    for (Dims d : {Dims{3, 4, 5}, Dims{37, 300, 29}, Dims{250, 530, 37}, Dims{7, 3, 3100}, Dims{4, 0, 6}}) {
        const auto A = random_values<T>(d.M * d.K, gen), B = random_values<T>(d.K * d.N, gen);
        const auto want = chain(A, B, std::vector<T>(d.M * d.N, T(0)), d);
        for (Isa isa : usable_isas()) {
            std::vector<T> C(d.M * d.N, junk);
            Products<T>::gemm_on(kernel_table(isa), A.data(), B.data(), C.data(), d.M, d.K, d.N,
                                 product_share(Threads::Pool, d.M * d.K * d.N), GemmStart::Fresh);
            expect_same_bits(C, want, describe(isa, d) + " fresh");
        }
        std::vector<T> C(d.M * d.N, junk);
        Products<T>::gemm(A.data(), B.data(), C.data(), d.M, d.K, d.N, Share{}, GemmStart::Fresh);
        expect_same_bits(C, want, "dispatched fresh");
    }
}

TYPED_TEST(GemmVariants, AnEmptyDimensionLeavesCUntouched) {
    using T = TypeParam;
    std::mt19937_64 gen(3);
    for (Isa isa : usable_isas())
        for (Dims d : {Dims{0, 5, 7}, Dims{5, 0, 7}, Dims{5, 7, 0}, Dims{300, 0, 300}}) {
            const auto A = random_values<T>(d.M * d.K + 1, gen), B = random_values<T>(d.K * d.N + 1, gen);
            const auto C0 = random_values<T>(d.M * d.N + 1, gen);
            auto C = C0;
            Products<T>::gemm_on(kernel_table(isa), A.data(), B.data(), C.data(), d.M, d.K, d.N,
                                 product_share(Threads::Pool, d.M * d.K * d.N));
            expect_same_bits(C, C0, describe(isa, d));
        }
}

TYPED_TEST(GemmVariants, DispatcherGivesTheChainOnBothSidesOfTheThreshold) {
    using T = TypeParam;
    std::mt19937_64 gen(5);
    // 5*9*91 = 4095 multiply-adds stay portable; 16*16*16 = 4096 may vectorise.
    for (Dims d : {Dims{5, 9, 91}, Dims{16, 16, 16}, Dims{64, 64, 64}, Dims{3, 1000, 3}}) {
        const auto A = random_values<T>(d.M * d.K, gen), B = random_values<T>(d.K * d.N, gen);
        const auto C0 = random_values<T>(d.M * d.N, gen);
        auto C = C0;
        Products<T>::gemm(A.data(), B.data(), C.data(), d.M, d.K, d.N, product_share(Threads::Pool, d.M * d.K * d.N));
        expect_same_bits(C, chain(A, B, C0, d), describe(active_isa(), d));
    }
}

/// y0 + A*x as each row must receive it: products rounded, then added in
/// ascending column order (wrapping for integers).
template <class T>
std::vector<T> row_sums(const std::vector<T> &A, std::size_t lda, const std::vector<T> &x, std::vector<T> y,
                        std::size_t m, std::size_t k) {
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < k; ++j) y[i] = multiply_then_add(A[i * lda + j], x[j], y[i]);
    return y;
}

TYPED_TEST(GemmVariants, MatvecKeepsEachRowsOrder) {
    using T = TypeParam;
    std::mt19937_64 gen(9);
    // Row counts around the register groups (4 to 16 rows, twice that per
    // pass), column counts around the transposed blocks, a row stride wider
    // than the row, and a matrix large enough to be split across the pool.
    struct Case {
        std::size_t m, k, lda;
    };
    const Case cases[] = {{1, 1, 1},  {7, 3, 3},      {8, 8, 8},   {15, 9, 9},      {16, 16, 16},    {17, 17, 20},
                          {33, 5, 5}, {40, 100, 103}, {100, 1, 1}, {3, 1000, 1000}, {1000, 600, 600}};
    for (const Case &c : cases) {
        const auto A = random_values<T>(c.m * c.lda, gen), x = random_values<T>(c.k, gen);
        const auto y0 = random_values<T>(c.m, gen);
        const auto want = row_sums(A, c.lda, x, y0, c.m, c.k);
        for (Isa isa : usable_isas()) {
            auto y = y0;
            Products<T>::matvec_on(kernel_table(isa), A.data(), c.lda, x.data(), y.data(), c.m, c.k,
                                   matvec_share(Threads::Pool, c.m * c.k));
            expect_same_bits(y, want, describe(isa, Dims{c.m, c.k, 1}) + " matvec");
        }
        auto y = y0;
        Products<T>::matvec(A.data(), c.lda, x.data(), y.data(), c.m, c.k, Share{});
        expect_same_bits(y, want, "dispatched matvec");
    }
}

}  // namespace

TEST(GemmSharedProducts, PackedBOverSeveralRounds) {
    // B (1400 x 3100 doubles, 35 MB) is far more than a shared product holds
    // packed at once: two column blocks of many depth steps each, packed into
    // a ring of buffers that each step reuses. The second shape has many
    // bands of rows per step, each of which must see the steps in order
    // whichever thread runs it.
    std::mt19937_64 gen(12);
    for (Dims d : {Dims{5, 1400, 3100}, Dims{400, 1100, 90}}) {
        const auto A = random_values<double>(d.M * d.K, gen), B = random_values<double>(d.K * d.N, gen);
        const auto C0 = random_values<double>(d.M * d.N, gen);
        const auto want = chain(A, B, C0, d);
        for (Isa isa : usable_isas()) {
            if (isa == Isa::Portable) continue;
            for (GemmStart start : {GemmStart::Accumulate, GemmStart::Fresh}) {
                auto C = C0;
                Products<double>::gemm_on(kernel_table(isa), A.data(), B.data(), C.data(), d.M, d.K, d.N,
                                          product_share(Threads::Pool, d.M * d.K * d.N), start);
                expect_same_bits(C, start == GemmStart::Fresh ? chain(A, B, std::vector<double>(C0.size()), d) : want,
                                 describe(isa, d));
            }
        }
    }
}

TEST(GemmTableEntries, FloatKernelsOfEveryTableGiveTheChain) {
    std::mt19937_64 gen(11);
    const Dims d{13, 37, 29};
    const auto A32 = random_values<float>(d.M * d.K, gen), B32 = random_values<float>(d.K * d.N, gen);
    const auto A64 = random_values<double>(d.M * d.K, gen), B64 = random_values<double>(d.K * d.N, gen);
    const auto C32 = random_values<float>(d.M * d.N, gen);
    const auto C64 = random_values<double>(d.M * d.N, gen);
    const auto want32 = chain(A32, B32, C32, d);
    const auto want64 = chain(A64, B64, C64, d);

    for (Isa isa : usable_isas()) {
        const KernelTable &kernels = kernel_table(isa);
        auto c32 = C32;
        auto c64 = C64;
        kernels.products.of<float>().gemm(A32.data(), B32.data(), c32.data(), d.M, d.K, d.N, false);
        kernels.products.of<double>().gemm(A64.data(), B64.data(), c64.data(), d.M, d.K, d.N, false);
        expect_same_bits(c32, want32, std::string("float gemm ") + isa_name(isa));
        expect_same_bits(c64, want64, std::string("double gemm ") + isa_name(isa));
    }
}
