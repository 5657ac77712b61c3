// Every instruction-set unit of the row, elementwise and extreme kernels gives
// the portable unit's bits, at the sizes where vector loops hand over to
// their tails.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/rows.h"
#include "morvane/kernels/table.h"

#if defined(__x86_64__)

namespace {

namespace k = morvane::kernels;

// Relies on the order of the enumerators, so a processor whose active unit is wider than AVX2
// counts as well. The tests skip when this is false because kernel_table throws
// std::invalid_argument for a unit wider than the active one.
bool avx2_here() { return k::active_isa() >= k::Isa::Avx2; }

/// The units of the portable table and of the AVX2 one (only where avx2_here()).
const k::KernelTable &portable() { return k::kernel_table(k::Isa::Portable); }
const k::KernelTable &avx2() { return k::kernel_table(k::Isa::Avx2); }

/// Values in [-2, 2], with zeros of both signs among them.
template <class T>
std::vector<T> values(std::size_t n, std::mt19937_64 &gen) {
    // T must be a floating type, both for this distribution and because -T(0) has to give a
    // negative zero; integer operands come from integer_values instead.
    std::uniform_real_distribution<T> value(-2, 2);
    std::uniform_int_distribution<int> kind(0, 7);
    std::vector<T> v(n);
    for (T &x : v) {
        const int c = kind(gen);
        // Of the eight equally likely kinds, 0 gives +0 and 1 gives -0, so about a quarter of the
        // values are zeros and the other six kinds draw from the range.
        x = c == 0 ? T(0) : c == 1 ? -T(0) : value(gen);
    }
    return v;
}

// Compares representations, so +0 and -0 differ and a NaN matches a NaN with the same bits, where
// == would say the opposite in both cases. A failing ASSERT leaves only this helper: the calling
// test carries on with its next step.
template <class T>
void expect_same_bits(const std::vector<T> &got, const std::vector<T> &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(T)), 0)
            << what << " at " << i << ": " << got[i] << " vs " << want[i];
}

// Lengths on and beside multiples of the vector widths. An AVX2 register holds 4 doubles or 8
// floats, so 9 doubles are two full registers and a tail of one, while 9 floats are one register
// and a tail of one. 0 checks that an empty row is accepted.
const std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 100};

template <class T>
class RowUnits : public ::testing::Test {};
using Floats = ::testing::Types<float, double>;
// Only float and double, since the tables hold row kernels for floating types alone.
TYPED_TEST_SUITE(RowUnits, Floats);

TYPED_TEST(RowUnits, ScaledSubtractionAndDivision) {
    using T = TypeParam;
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 gen(1);
    for (std::size_t n : kLengths) {
        const auto dst = values<T>(n, gen), src = values<T>(n, gen);
        // Both kernels work in place, so each unit gets its own copy of the same start: p for the
        // portable one, v for the AVX2 one.
        auto p = dst, v = dst;
        portable().rows.of<T>().sub_scaled(p.data(), src.data(), T(0.75), n);
        avx2().rows.of<T>().sub_scaled(v.data(), src.data(), T(0.75), n);
        expect_same_bits(v, p, "sub_scaled " + std::to_string(n));
        // Divides the rows the subtraction left behind, so the two units start from equal bits
        // only if the comparison above passed.
        portable().rows.of<T>().divide_row(p.data(), T(-3), n);
        avx2().rows.of<T>().divide_row(v.data(), T(-3), n);
        expect_same_bits(v, p, "divide_row " + std::to_string(n));
    }
}

TYPED_TEST(RowUnits, SubtractProducts) {
    using T = TypeParam;
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 gen(2);
    struct Dims {
        std::size_t rows, cols, depth;
    };
    // Odd row counts leave a single row; wide and deep blocks cross the
    // cache blocking of the vector unit.
    for (Dims d : {Dims{1, 1, 1}, Dims{3, 17, 5}, Dims{2, 33, 70}, Dims{5, 600, 3}, Dims{4, 40, 130}}) {
        // Rows of C and B lie three elements further apart than they are wide. Those padding
        // elements of C are compared too, so a vector store that runs past cols shows up: with 17
        // columns ld is 20, and elements 17 to 19 of each row must keep their bits.
        const std::size_t ld = d.cols + 3;
        const auto C = values<T>(d.rows * ld, gen), A = values<T>(d.rows * d.depth, gen);
        const auto B = values<T>(d.depth * ld, gen);
        auto p = C, v = C;
        portable().rows.of<T>().subtract_products(p.data(), ld, A.data(), d.depth, B.data(), ld, d.rows, d.cols,
                                                  d.depth);
        avx2().rows.of<T>().subtract_products(v.data(), ld, A.data(), d.depth, B.data(), ld, d.rows, d.cols, d.depth);
        expect_same_bits(v, p, "subtract_products " + std::to_string(d.rows) + "x" + std::to_string(d.cols));
    }
}

TYPED_TEST(RowUnits, ProjectOut) {
    using T = TypeParam;
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 gen(3);
    // The group size is a constant of the element type, shared by both units; it sets the size of
    // G (m times B) and the number of results in r.
    constexpr std::size_t B = k::kQrGroup<T>;
    for (std::size_t m : kLengths) {
        const auto x = values<T>(m, gen), G = values<T>(m * B, gen);
        auto gp = G, gv = G;
        // Starts as zeros in both, so entries a unit leaves unwritten compare as equal only if the
        // other leaves them or writes +0.
        std::vector<T> rp(B), rv(B);
        portable().rows.of<T>().project_out(x.data(), gp.data(), m, rp.data());
        avx2().rows.of<T>().project_out(x.data(), gv.data(), m, rv.data());
        expect_same_bits(rv, rp, "project_out r " + std::to_string(m));
        // G is updated in place, so it is an output as much as r is. At m = 0 it is empty and only
        // r can differ.
        expect_same_bits(gv, gp, "project_out G " + std::to_string(m));
    }
}

/// Row's kernel of `table` for T over two operands.
template <class Row, class T, class S>
void run_row(const k::KernelTable &table, const T *a, std::size_t sa, const T *b, std::size_t sb, S *out,
             std::size_t n) {
    // Steps count elements, not bytes: 1 walks the operand, 0 reuses its first element for every
    // result, 2 takes every other one. S is the output type, which is a byte for comparisons and T
    // for arithmetic.
    const T *in[2] = {a, b};
    const std::size_t steps[2] = {sa, sb};
    // row<Row>() is null where Row does not compute in T, so callers must pair an operation with a
    // type it supports.
    table.elementwise.of<T>().template row<Row>()(in, steps, out, n);
}

/// The comparison rows of both units over the step patterns, with operands
/// that agree in some lanes (NaN among them) and differ in others.
template <class T>
void expect_same_comparisons(std::size_t n, std::mt19937_64 &gen) {
    // A step of 2 reads up to index 2(n - 1), which 2n + 1 elements cover; the extra one also
    // keeps element 0 present when n is 0.
    auto a = values<T>(2 * n + 1, gen), b = values<T>(2 * n + 1, gen);
    // Makes elements 0, 3, 6 and so on agree. Independent random draws would hardly ever be equal
    // apart from zeros, and Equal would then be tested almost only on its false result.
    for (std::size_t j = 0; j < a.size(); j += 3) b[j] = a[j];
    if (!a.empty()) a[a.size() / 2] = b[a.size() / 2] = std::numeric_limits<T>::quiet_NaN();
    for (auto [sa, sb] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 0}, {0, 1}, {2, 1}}) {
        std::vector<std::uint8_t> pe(n), ve(n), pn(n), vn(n);
        run_row<morvane::ops::Equal>(portable(), a.data(), sa, b.data(), sb, pe.data(), n);
        run_row<morvane::ops::Equal>(avx2(), a.data(), sa, b.data(), sb, ve.data(), n);
        run_row<morvane::ops::NotEqual>(portable(), a.data(), sa, b.data(), sb, pn.data(), n);
        run_row<morvane::ops::NotEqual>(avx2(), a.data(), sa, b.data(), sb, vn.data(), n);
        EXPECT_EQ(ve, pe) << "equal " << n << " steps " << sa << ", " << sb;
        EXPECT_EQ(vn, pn) << "not_equal " << n << " steps " << sa << ", " << sb;
        // Checks the portable results themselves, since two units that agree could share a
        // mistake: exactly one of the two comparisons must hold in each lane, stored as 1 and the
        // other as 0.
        for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(pe[j] + pn[j], 1);
    }
}

template <class T>
std::vector<T> integer_values(std::size_t n, std::mt19937_64 &gen) {
    // Only seven distinct values, so about one pair in seven is equal without planting any.
    std::uniform_int_distribution<T> value(-3, 3);
    std::vector<T> v(n);
    for (T &x : v) x = value(gen);
    return v;
}

TEST(ElementwiseUnits, EveryStepPattern) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    namespace ops = morvane::ops;
    std::mt19937_64 gen(5);
    for (std::size_t n : kLengths) {
        const auto a = values<double>(2 * n + 1, gen), b = values<double>(2 * n + 1, gen);
        for (auto [sa, sb] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 0}, {0, 1}, {2, 1}}) {
            std::vector<double> p(n), v(n);
            // The divisors include zeros of both signs, so the quotients include infinities and
            // NaNs, whose sign bits must match as well.
            run_row<ops::Divide>(portable(), a.data(), sa, b.data(), sb, p.data(), n);
            run_row<ops::Divide>(avx2(), a.data(), sa, b.data(), sb, v.data(), n);
            expect_same_bits(v, p, "div " + std::to_string(n));
            std::vector<std::uint8_t> pe(n), ve(n);
            // Compares a with itself: with steps 1 and 1 every lane is equal, while the other
            // patterns pair different elements and give mixed results.
            run_row<ops::Equal>(portable(), a.data(), sa, a.data(), sb, pe.data(), n);
            run_row<ops::Equal>(avx2(), a.data(), sa, a.data(), sb, ve.data(), n);
            EXPECT_EQ(ve, pe) << "eq " << n;
        }
        // The square of 2^63 - 1 is 2^126 - 2^64 + 1, which leaves 1 modulo 2^64, so a unit that
        // saturates or loses high partial products is caught. The element beyond n lets the
        // operand with step 0 point at a real value even for n = 0.
        std::vector<std::int64_t> i(n + 1, std::numeric_limits<std::int64_t>::max()), ip(n), iv(n);
        run_row<ops::Multiply>(portable(), i.data(), 1, i.data(), 0, ip.data(), n);
        run_row<ops::Multiply>(avx2(), i.data(), 1, i.data(), 0, iv.data(), n);
        EXPECT_EQ(iv, ip) << "wrapping mul " << n;
    }
}

TEST(ElementwiseUnits, ComparisonsPackedToBytes) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 gen(7);
    for (std::size_t n : kLengths) {
        expect_same_comparisons<double>(n, gen);
        expect_same_comparisons<float>(n, gen);
    }
    for (std::size_t n : kLengths) {
        for (auto [sa, sb] : {std::pair<std::size_t, std::size_t>{1, 1}, {1, 0}, {0, 1}}) {
            // Fresh operands for each step pattern, in both widths, because 32-bit and 64-bit
            // lanes are packed down to result bytes in different numbers per register.
            const auto a32 = integer_values<std::int32_t>(n + 1, gen), b32 = integer_values<std::int32_t>(n + 1, gen);
            const auto a64 = integer_values<std::int64_t>(n + 1, gen), b64 = integer_values<std::int64_t>(n + 1, gen);
            std::vector<std::uint8_t> p(n), v(n);
            run_row<morvane::ops::Equal>(portable(), a32.data(), sa, b32.data(), sb, p.data(), n);
            run_row<morvane::ops::Equal>(avx2(), a32.data(), sa, b32.data(), sb, v.data(), n);
            EXPECT_EQ(v, p) << "i32 equal " << n;
            run_row<morvane::ops::NotEqual>(portable(), a64.data(), sa, b64.data(), sb, p.data(), n);
            run_row<morvane::ops::NotEqual>(avx2(), a64.data(), sa, b64.data(), sb, v.data(), n);
            EXPECT_EQ(v, p) << "i64 not_equal " << n;
        }
    }
}

TEST(ExtremeUnits, NaNsAndSignedZerosInEveryLane) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 here";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937_64 gen(6);
    std::uniform_int_distribution<int> kind(0, 3);
    for (std::size_t n : kLengths) {
        // An empty range has no element to return.
        if (n == 0) continue;
        for (int round = 0; round < 20; ++round) {
            std::vector<double> v(n);
            for (double &x : v) {
                const int c = kind(gen);
                // With just four possible values, ties between +0 and -0 and several NaNs in one
                // array are common; twenty rounds move them through different lanes.
                x = c == 0 ? 0.0 : c == 1 ? -0.0 : c == 2 ? nan : 1.0;
            }
            for (k::Extreme which : {k::Extreme::Min, k::Extreme::Max}) {
                const double p = portable().extreme.of<double>().first_extreme(v.data(), n, which);
                const double a = avx2().extreme.of<double>().first_extreme(v.data(), n, which);
                // Bits rather than ==, because the choice between tied zeros of opposite sign is
                // part of the result and a NaN never equals itself.
                EXPECT_EQ(std::memcmp(&p, &a, sizeof p), 0) << n << " round " << round;
            }
            std::vector<std::int64_t> l(n);
            // The random shift spreads the magnitudes: a shift of 0 keeps the full 64-bit range,
            // while a shift of 63 leaves only 0 or -1, which makes ties and both signs frequent.
            for (std::int64_t &x : l) x = std::int64_t(gen()) >> (gen() % 64);
            for (k::Extreme which : {k::Extreme::Min, k::Extreme::Max})
                EXPECT_EQ(avx2().extreme.of<std::int64_t>().first_extreme(l.data(), n, which),
                          portable().extreme.of<std::int64_t>().first_extreme(l.data(), n, which));
        }
    }
}

}  // namespace

#endif  // __x86_64__
