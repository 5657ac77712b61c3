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
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

struct Case {
    std::size_t r, c;
    std::size_t s0_extra, s1;  // input row stride c * s1 + s0_extra, column stride s1
};

const Case kCases[] = {
    {1, 1, 0, 1},     {1, 37, 0, 1},    {37, 1, 0, 1},     {2, 2, 0, 1},     {3, 5, 0, 1},
    {4, 4, 0, 1},     {8, 8, 0, 1},     {16, 16, 0, 1},    {17, 15, 0, 1},   {15, 17, 0, 1},
    {64, 64, 0, 1},   {65, 63, 0, 1},   {100, 7, 0, 1},    {7, 100, 0, 1},   {129, 257, 0, 1},
    {300, 40, 0, 1},  {33, 33, 5, 1},   {48, 80, 3, 1},    {20, 30, 0, 2},   {19, 45, 7, 3},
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
        std::vector<U> out(k.r * k.c + 2, guard);
        kernel(in.data(), s0, k.s1, out.data() + 1, k.r, k.c);
        const std::string where = std::string(k::isa_name(t.isa)) + " width " + std::to_string(sizeof(U)) + " " +
                                  std::to_string(k.r) + "x" + std::to_string(k.c) + " strides " +
                                  std::to_string(s0) + "," + std::to_string(k.s1);
        EXPECT_EQ(out.front(), guard) << where;
        EXPECT_EQ(out.back(), guard) << where;
        std::size_t wrong = 0;
        for (std::size_t j = 0; j < k.c; ++j)
            for (std::size_t i = 0; i < k.r; ++i) wrong += out[1 + j * k.r + i] != in[i * s0 + j * k.s1];
        EXPECT_EQ(wrong, 0u) << where;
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
        k::kernel_table(isa).transpose.of<std::uint64_t>().transpose(in, 3, 1, out, 2, 3);
        const std::size_t order[6] = {0, 3, 1, 4, 2, 5};
        for (std::size_t e = 0; e < 6; ++e)
            EXPECT_EQ(std::memcmp(&out[e], &in[order[e]], sizeof(double)), 0) << k::isa_name(isa) << " element " << e;
    }
}

}  // namespace
