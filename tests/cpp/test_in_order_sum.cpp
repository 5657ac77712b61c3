// The in-order sum of every instruction-set unit against the plain chain,
// bit for bit, on data built to reach the edges of its exactness tests:
// sums crossing a binade, elements at the quick test's threshold, zeros of
// both signs, subnormals, infinities, NaN and cancellation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvane/kernels/in_order_sum.h"
#include "morvane/kernels/isa.h"
#include "morvane/kernels/table.h"
#include "morvane/reduce.h"
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

template <class T>
double plain_chain(const T *data, std::size_t n, double acc) {
    for (std::size_t i = 0; i < n; ++i) acc += data[i];
    return acc;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
using Unit = std::size_t (*)(const T *, std::size_t, double &) noexcept;

template <class T>
std::vector<std::pair<std::string, Unit<T>>> units() {
    std::vector<std::pair<std::string, Unit<T>>> all = {{"dispatch", &k::in_order_sum_prefix<T>}};
    for (k::Isa isa : usable_isas())
        all.emplace_back(k::isa_name(isa), k::kernel_table(isa).in_order_sum.of<T>().in_order_sum_prefix);
    return all;
}

/// Data of one kind, n elements, from a seeded generator.
template <class T>
using Maker = std::function<std::vector<T>(std::size_t, std::mt19937_64 &)>;

template <class T>
std::vector<std::pair<std::string, Maker<T>>> kinds() {
    using lim = std::numeric_limits<T>;
    auto each = [](auto f) {
        return [f](std::size_t n, std::mt19937_64 &g) {
            std::vector<T> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = f(i, g);
            return v;
        };
    };
    auto uniform = [](std::mt19937_64 &g, double lo, double hi) {
        return T(std::uniform_real_distribution<double>(lo, hi)(g));
    };
    auto pick = [](std::mt19937_64 &g, int count) { return int(std::uniform_int_distribution<int>(0, count - 1)(g)); };
    return {
        {"uniform [0, 10)", each([=](std::size_t, auto &g) { return uniform(g, 0, 10); })},
        {"uniform [-1, 1)", each([=](std::size_t, auto &g) { return uniform(g, -1, 1); })},
        {"small integers", each([=](std::size_t, auto &g) { return T(pick(g, 201) - 100); })},
        {"integers and halves", each([=](std::size_t, auto &g) { return T(pick(g, 64)) / T(2); })},
        {"mixed exponents",
         each([=](std::size_t, auto &g) { return T(std::ldexp(uniform(g, -1, 1), pick(g, 80) - 40)); })},
        {"powers of two, both signs",
         each([=](std::size_t, auto &g) { return T(std::ldexp(pick(g, 2) ? 1.0 : -1.0, pick(g, 40) - 20)); })},
        {"subnormals and zeros", each([=](std::size_t, auto &g) {
             const int c = pick(g, 4);
             return c == 0 ? T(0) : c == 1 ? -T(0) : T(lim::denorm_min() * T(pick(g, 1000) - 500));
         })},
        {"negative zeros", each([](std::size_t, auto &) { return -T(0); })},
        {"near overflow", each([=](std::size_t, auto &g) { return T(lim::max() * uniform(g, 0.25, 1)); })},
        {"with infinities", each([=](std::size_t, auto &g) {
             const int c = pick(g, 50);
             return c == 0 ? lim::infinity() : c == 1 ? -lim::infinity() : T(pick(g, 16));
         })},
        {"with NaN", each([=](std::size_t, auto &g) { return pick(g, 300) == 0 ? lim::quiet_NaN() : T(pick(g, 16)); })},
        // The quick test's threshold: with sums near 2^24 it is 2^-5 for
        // float data (2^-28 for double), with elements on both sides of it.
        {"around the threshold", each([=](std::size_t i, auto &g) {
             if (i < 4) return T(1 << 22);
             const T edge = T(std::ldexp(1.0, lim::digits == 24 ? -5 : -28));
             const int c = pick(g, 8);
             return c == 0 ? std::nextafter(edge, T(0)) : c == 1 ? edge : T(pick(g, 1024));
         })},
        // Sums that climb through 2^30, where the sum's last bit grows from
        // 2^-23 to 2^-22 past the elements' and additions start to round
        // (ties too); with the start 2^53 - 1000, integers cross 2^53.
        {"crossing a binade", each([=](std::size_t i, auto &g) {
             return i == 0 ? T(0x1p30 - 0x1p10) : T(1) + T(std::ldexp(double(pick(g, 4)), -23));
         })},
        {"positive integers", each([=](std::size_t, auto &g) { return T(pick(g, 16)); })},
        // Elements larger than any of a run's first block.
        {"stepping up", each([](std::size_t i, auto &) { return T(i < 32 ? 1 : 3); })},
        // Sums that cancel back to zero and below.
        {"cancelling", each([=](std::size_t i, auto &g) {
             return i % 2 ? -T(std::ldexp(1.0, int(i % 30))) : T(std::ldexp(1.0, int(i % 30))) + T(pick(g, 2));
         })},
    };
}

template <class T>
void check_against_the_chain() {
    std::mt19937_64 gen(11);
    const std::size_t sizes[] = {0, 1, 7, 8, 31, 32, 33, 63, 64, 65, 100, 1000, 4097, 20000};
    const double starts[] = {0.0,    -0.0,          1.5,       -3.0,
                             0x1p40, 0x1p53 - 1000, 0x1p-1070, std::numeric_limits<double>::infinity()};
    for (const auto &[kind, make] : kinds<T>())
        for (std::size_t n : sizes) {
            const std::vector<T> v = make(n, gen);
            for (double start : starts) {
                const double want = plain_chain(v.data(), n, start);
                std::size_t first_length = 0;
                bool first = true;
                for (const auto &[unit, prefix] : units<T>()) {
                    double acc = start;
                    const std::size_t done = prefix(v.data(), n, acc);
                    ASSERT_LE(done, n);
                    const double got = plain_chain(v.data() + done, n - done, acc);
                    const std::string where =
                        kind + ", " + unit + ", n " + std::to_string(n) + ", start " + std::to_string(start);
                    if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << where;
                    else EXPECT_TRUE(same_bits(got, want)) << where << ": " << got << " against " << want;
                    if (first) first_length = done;
                    else EXPECT_EQ(done, first_length) << where;
                    first = false;
                }
            }
        }
}

TEST(InOrderSum, FloatDataGiveTheChainsBits) { check_against_the_chain<float>(); }
TEST(InOrderSum, DoubleDataGiveTheChainsBits) { check_against_the_chain<double>(); }

TEST(InOrderSum, GoesAtVectorSpeedOnlyWhereNothingRounds) {
    // Exact data are taken whole (to the last whole block); rounding data
    // are given up after a few blocks.
    std::vector<float> exact(10000, 0.25f);
    double acc = 0;
    EXPECT_EQ(k::in_order_sum_prefix(exact.data(), exact.size(), acc),
              exact.size() / k::kInOrderSumBlock * k::kInOrderSumBlock);
    std::mt19937_64 gen(3);
    std::vector<double> rounding(10000);
    for (double &x : rounding) x = std::uniform_real_distribution<double>(0, 1)(gen);
    acc = 0;
    EXPECT_LT(k::in_order_sum_prefix(rounding.data(), rounding.size(), acc), std::size_t(1024));
}

TEST(InOrderSum, NaNKeepsTheOrderedSumsNaN) {
    // A chain that meets NaN is added again in sum_in_order's own order.
    std::vector<double> v(5000, 1.0);
    v[100] = std::numeric_limits<double>::quiet_NaN();
    v[4000] = -std::numeric_limits<double>::quiet_NaN();
    const double want = morvane::sum_in_order(v.data(), v.size());
    EXPECT_TRUE(same_bits(morvane::in_order_sum(v.data(), v.size()), want));
}

}  // namespace
