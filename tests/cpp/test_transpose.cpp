// The transpose kernels of every instruction set this processor runs: square
// and oblong shapes, extents on both sides of the register tiles and the
// cache blocks (so every edge path runs), strided input, and every element
// width, against the definition out[j][i] = in[i][j]. Elements are distinct
// bit patterns, so a misplaced or torn element cannot pass.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "morvane/kernels/table.h"
#include "morvane/kernels/transpose.h"
#include "morvane/parallel.h"
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

struct Case {
    std::size_t r, c;
    std::size_t s0_extra, s1;  // input row stride c * s1 + s0_extra, column stride s1
    std::size_t ldo_extra;     // output row stride r + ldo_extra
};

const Case kCases[] = {
    {1, 1, 0, 1, 0},   {1, 37, 0, 1, 0},  {37, 1, 0, 1, 0},    {2, 2, 0, 1, 0},    {3, 5, 0, 1, 0},   {4, 4, 0, 1, 0},
    {8, 8, 0, 1, 0},   {16, 16, 0, 1, 0}, {17, 15, 0, 1, 0},   {15, 17, 0, 1, 0},  {64, 64, 0, 1, 0}, {65, 63, 0, 1, 0},
    {100, 7, 0, 1, 0}, {7, 100, 0, 1, 0}, {129, 257, 0, 1, 0}, {300, 40, 0, 1, 0}, {33, 33, 5, 1, 0}, {48, 80, 3, 1, 0},
    {20, 30, 0, 2, 0}, {19, 45, 7, 3, 0}, {16, 16, 0, 1, 5},   {40, 24, 2, 1, 9},  {9, 70, 0, 2, 3},
};

/// Element e of a matrix of width-byte elements: a pattern unique to e.
template <class U>
U pattern(std::size_t e) {
    return static_cast<U>(e * 0x9E3779B97F4A7C15ull ^ (e >> 3));
}

template <class U>
void check_every_case(const k::KernelTable &t) {
    const auto kernel = t.transpose.of<U>().transpose;
    for (const Case &k : kCases) {
        const std::size_t s0 = k.c * k.s1 + k.s0_extra;
        std::vector<U> in(k.r * s0);
        for (std::size_t e = 0; e < in.size(); ++e) in[e] = pattern<U>(e);
        const std::vector<U> before = in;
        // A guard element on each side of the output shows writes out of bounds.
        const U guard = pattern<U>(in.size() + 12345);
        const std::size_t ldo = k.r + k.ldo_extra;
        std::vector<U> out(ldo * k.c + 2, guard);
        kernel(in.data(), s0, k.s1, out.data() + 1, ldo, k.r, k.c);
        const std::string where = std::string(k::isa_name(t.isa)) + " width " + std::to_string(sizeof(U)) + " " +
                                  std::to_string(k.r) + "x" + std::to_string(k.c) + " strides " + std::to_string(s0) +
                                  "," + std::to_string(k.s1) + " out stride " + std::to_string(ldo);
        EXPECT_EQ(out.front(), guard) << where;
        EXPECT_EQ(out.back(), guard) << where;
        std::size_t wrong = 0, touched = 0;
        for (std::size_t j = 0; j < k.c; ++j) {
            for (std::size_t i = 0; i < k.r; ++i) wrong += out[1 + j * ldo + i] != in[i * s0 + j * k.s1];
            for (std::size_t i = k.r; i < ldo; ++i) touched += out[1 + j * ldo + i] != guard;
        }
        EXPECT_EQ(wrong, 0u) << where;
        EXPECT_EQ(touched, 0u) << where << ": the padding of the output rows was written";
        EXPECT_EQ(in, before) << where;
    }
}

TEST(TransposeKernels, EveryShapeStrideAndWidthOnEveryUsableIsa) {
    for (k::Isa isa : usable_isas()) {
        const k::KernelTable &t = k::kernel_table(isa);
        check_every_case<std::uint8_t>(t);
        check_every_case<std::uint32_t>(t);
        check_every_case<std::uint64_t>(t);
    }
}

TEST(TransposeKernels, FloatsKeepTheirBits) {
    // Moved as integers of their width: NaN payloads and signed zeros arrive
    // unchanged.
    const double in[6] = {-0.0, __builtin_nan("0x5"), 1.5, -__builtin_inf(), 3e-310, 7.0};
    for (k::Isa isa : usable_isas()) {
        double out[6];
        k::kernel_table(isa).transpose.of<std::uint64_t>().transpose(in, 3, 1, out, 2, 2, 3);
        const std::size_t order[6] = {0, 3, 1, 4, 2, 5};
        for (std::size_t e = 0; e < 6; ++e)
            EXPECT_EQ(std::memcmp(&out[e], &in[order[e]], sizeof(double)), 0) << k::isa_name(isa) << " element " << e;
    }
}

/// The dispatching entry with threads lent: bands of rows, the last one
/// short, each writing its own columns of the output.
template <class T>
void check_shared(std::size_t r, std::size_t c, std::size_t s1) {
    const std::size_t s0 = c * s1 + 1;
    std::vector<T> in(r * s0);
    for (std::size_t e = 0; e < in.size(); ++e) in[e] = static_cast<T>(pattern<std::uint64_t>(e));
    std::vector<T> out(r * c);
    k::transpose(in.data(), s0, s1, out.data(), r, c, morvane::pool_share(1));
    std::size_t wrong = 0;
    for (std::size_t j = 0; j < c; ++j)
        for (std::size_t i = 0; i < r; ++i) wrong += out[j * r + i] != in[i * s0 + j * s1];
    EXPECT_EQ(wrong, 0u) << r << "x" << c << " width " << sizeof(T) << " step " << s1;
}

TEST(TransposeKernels, SharedOutInBandsOfRows) {
    for (std::size_t r : {257u, 600u, 1031u})
        for (std::size_t s1 : {1u, 2u}) {
            check_shared<std::uint8_t>(r, 37, s1);
            check_shared<float>(r, 70, s1);
            check_shared<std::int64_t>(r, 19, s1);
        }
}

}  // namespace
