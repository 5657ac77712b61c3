/*
 * Checks processor detection and the choice of instruction set without depending on the machine
 * the tests run on. FakeCpu answers CPUID queries from a table, detect_with turns the answers into
 * Features, and select_isa combines those with an XCR0 value, which says what register state the
 * operating system saves. The detection tests vary the table, and most selection tests build
 * Features directly with features_for. One test in each group runs against the real processor
 * instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstring>
#include <map>
#include <string>

#include "morvane/kernels/cpu.h"
#include "morvane/kernels/isa.h"

using morvane::cpu::CpuidResult;
using morvane::cpu::detect;
using morvane::cpu::detect_with;
using morvane::cpu::Features;

namespace {

/// A processor described by its CPUID table; leaves beyond the highest basic
/// or extended leaf answer zeros, as real processors' reserved leaves may not.
struct FakeCpu {
    std::map<std::uint32_t, CpuidResult> leaves;
    int queries = 0;

    CpuidResult operator()(std::uint32_t leaf, std::uint32_t subleaf) {
        ++queries;
        EXPECT_EQ(subleaf, 0u);
        // find() rather than operator[], so that asking for an absent leaf does not add it to the
        // table.
        auto it = leaves.find(leaf);
        return it == leaves.end() ? CpuidResult{} : it->second;
    }

    /// The first 48 characters of `brand` (zero-padded) in leaves 0x80000002-4.
    void set_brand(const char *brand) {
        // Starts as zeros, so a shorter brand is padded; a brand of 48 characters fills the array
        // and leaves no terminator.
        char text[48] = {};
        std::memcpy(text, brand, std::min<std::size_t>(std::strlen(brand), 48));
        // This register holds the highest extended leaf, and the brand can be read in full when it
        // reaches 0x80000004.
        leaves[0x80000000u].eax = 0x80000004u;
        for (std::uint32_t k = 0; k < 3; ++k) {
            // Each leaf carries 16 characters, four in each register in the order eax, ebx, ecx,
            // edx. Copying the bytes keeps them in memory order.
            std::uint32_t words[4];
            std::memcpy(words, text + 16 * k, 16);
            leaves[0x80000002u + k] = {words[0], words[1], words[2], words[3]};
        }
    }
};

/// Leaf 1 and leaf 7 with every flag of the record set.
FakeCpu all_flags(std::uint32_t highest_basic) {
    FakeCpu cpu;
    cpu.leaves[0] = {highest_basic, 0, 0, 0};
    // The ecx bits are SSE4.1, AVX and FMA, and the edx bit is SSE2; leaf 7 below has AVX2 and
    // AVX-512F in ebx.
    cpu.leaves[1] = {0, 0, (1u << 19) | (1u << 28) | (1u << 12), 1u << 26};
    cpu.leaves[7] = {0, (1u << 5) | (1u << 16), 0, 0};
    return cpu;
}

std::string brand_of(const char *text) {
    FakeCpu cpu = all_flags(7);
    cpu.set_brand(text);
    return detect_with(std::ref(cpu)).brand;
}

}  // namespace

TEST(CpuDetect, HighestBasicLeafZeroLeavesEveryFlagFalse) {
    // The flags are all present in the table, but a highest basic leaf of 0 says that leaves 1 and
    // 7 must not be believed.
    FakeCpu cpu = all_flags(0);
    const Features f = detect_with(std::ref(cpu));
    EXPECT_FALSE(f.sse2 || f.sse41 || f.avx || f.avx2 || f.avx512f || f.fma);
    EXPECT_EQ(f.brand, "");
}

TEST(CpuDetect, LeafSevenNeedsHighestBasicLeafSeven) {
    // 1 and 6 are the ends of the range in which leaf 1 can be read and leaf 7 cannot.
    for (std::uint32_t highest : {1u, 6u}) {
        FakeCpu cpu = all_flags(highest);
        const Features f = detect_with(std::ref(cpu));
        EXPECT_TRUE(f.sse2 && f.sse41 && f.avx && f.fma) << highest;
        EXPECT_FALSE(f.avx2 || f.avx512f) << highest;
    }
    FakeCpu cpu = all_flags(7);
    const Features f = detect_with(std::ref(cpu));
    EXPECT_TRUE(f.sse2 && f.sse41 && f.avx && f.fma && f.avx2 && f.avx512f);
}

TEST(CpuDetect, EachFlagComesFromItsOwnBit) {
    struct Case {
        std::uint32_t leaf;
        int reg;  // 1 = ebx, 2 = ecx, 3 = edx
        unsigned bit;
        bool Features::*flag;
    };
    const Case cases[] = {{1, 3, 26, &Features::sse2}, {1, 2, 19, &Features::sse41}, {1, 2, 28, &Features::avx},
                          {1, 2, 12, &Features::fma},  {7, 1, 5, &Features::avx2},   {7, 1, 16, &Features::avx512f}};
    for (const Case &c : cases) {
        FakeCpu cpu;
        // Both leaves are declared readable, so the single bit set below decides the result.
        cpu.leaves[0].eax = 7;
        CpuidResult &r = cpu.leaves[c.leaf];
        (c.reg == 1 ? r.ebx : c.reg == 2 ? r.ecx : r.edx) = 1u << c.bit;
        const Features f = detect_with(std::ref(cpu));
        // Adding up the flags shows that the bit turned on no second one, which a check of the
        // expected flag alone would miss.
        int set = f.sse2 + f.sse41 + f.avx + f.avx2 + f.avx512f + f.fma;
        EXPECT_TRUE(f.*c.flag) << "leaf " << c.leaf << " bit " << c.bit;
        EXPECT_EQ(set, 1) << "leaf " << c.leaf << " bit " << c.bit;
    }
}

TEST(CpuDetect, BrandNeedsTheExtendedLeaves) {
    const char text[49] = "0123456789abcdefGHIJKLMNOPQRSTUVwxyz0123456789AB";
    FakeCpu cpu = all_flags(7);
    cpu.set_brand(text);
    // The text stays in the table while the highest extended leaf rises step by step: 0x80000001
    // gives nothing, and each further leaf adds 16 characters.
    cpu.leaves[0x80000000u].eax = 0x80000001u;
    EXPECT_EQ(detect_with(std::ref(cpu)).brand, "");
    cpu.leaves[0x80000000u].eax = 0x80000002u;
    EXPECT_EQ(detect_with(std::ref(cpu)).brand, "0123456789abcdef");
    cpu.leaves[0x80000000u].eax = 0x80000003u;
    EXPECT_EQ(detect_with(std::ref(cpu)).brand, "0123456789abcdefGHIJKLMNOPQRSTUV");
}

TEST(CpuDetect, BrandTrimsOnlyOuterSpaces) {
    EXPECT_EQ(brand_of("        Intel(R) Xeon(R)  CPU @ 2.60GHz"), "Intel(R) Xeon(R)  CPU @ 2.60GHz");
    EXPECT_EQ(brand_of("AMD EPYC 7B13 64-Core Processor                "), "AMD EPYC 7B13 64-Core Processor");
    // Trimming takes spaces and no other white space, so it stops at the tabs.
    EXPECT_EQ(brand_of("   \tTab stays\t   "), "\tTab stays\t");
    EXPECT_EQ(brand_of("                                                "), "");
    EXPECT_EQ(brand_of(" x"), "x");
}

TEST(CpuDetect, FullBrandHasFortyEightCharacters) {
    const char text[49] = "0123456789abcdefGHIJKLMNOPQRSTUVwxyz0123456789AB";
    // No zero byte ends the text here, so its length has to come from the 48-byte limit.
    EXPECT_EQ(brand_of(text), std::string(text, 48));
}

TEST(CpuDetect, RangesAreQueriedBeforeEachLeaf) {
    FakeCpu cpu = all_flags(7);
    cpu.set_brand("Brand");
    // std::ref lets the detection work on this very object, so its query count can be read
    // afterwards.
    detect_with(std::ref(cpu));
    // leaf 0, leaf 1, leaf 0, leaf 7, then (0x80000000, leaf) three times
    EXPECT_EQ(cpu.queries, 10);
}

TEST(CpuDetect, ThisProcessor) {
    const Features f = detect();
#if defined(__x86_64__)
    EXPECT_TRUE(f.sse2);  // every x86-64 processor has it
#else
    EXPECT_FALSE(f.sse2 || f.sse41 || f.avx || f.avx2 || f.avx512f || f.fma);
    EXPECT_EQ(f.brand, "");
    EXPECT_EQ(morvane::cpu::saved_vector_state(), 0u);
#endif
    if (!f.brand.empty()) {
        EXPECT_NE(f.brand.front(), ' ');
        EXPECT_NE(f.brand.back(), ' ');
    }
    EXPECT_LE(f.brand.size(), 48u);
    // Running the detection by hand on the real CPUID instruction must agree with what detect()
    // reports.
    const Features again = detect_with(morvane::cpu::cpuid);
    EXPECT_EQ(again.brand, f.brand);
    EXPECT_EQ(again.avx2, f.avx2);
    EXPECT_EQ(again.avx512f, f.avx512f);
}

namespace {

using morvane::kernels::Isa;
using morvane::kernels::select_isa;

/// The features of a processor that has every flag up to `isa` (AVX2 needs
/// AVX and FMA too).
Features features_for(Isa isa) {
    Features f;
    f.sse2 = f.sse41 = true;
    // The comparisons rely on Isa being ordered from Portable through Avx2 to Avx512.
    f.avx = f.avx2 = f.fma = isa >= Isa::Avx2;
    f.avx512f = isa >= Isa::Avx512;
    return f;
}

// 0x3 is bits 0 and 1 (x87 and SSE), 0x7 adds bit 2 for YMM, and 0xE7 adds bits 5 to 7 for the
// opmask and the two ZMM parts.
constexpr std::uint64_t kX87Sse = 0x3, kYmm = 0x7, kZmm = 0xE7;  // XCR0 as operating systems set it

}  // namespace

TEST(IsaSelection, WidestSetThatProcessorAndSystemBothSupport) {
    struct Case {
        Isa processor;
        std::uint64_t xcr0;
        Isa want;
    };
    // Each row expects the narrower of what the processor offers and what the saved state allows.
    // An AVX-512 processor with kYmm therefore falls back to Avx2, not to Portable.
    const Case cases[] = {
        {Isa::Portable, kZmm, Isa::Portable},
        {Isa::Avx2, 0, Isa::Portable},
        {Isa::Avx2, kX87Sse, Isa::Portable},
        {Isa::Avx2, kYmm, Isa::Avx2},
        {Isa::Avx2, kZmm, Isa::Avx2},
        {Isa::Avx512, kYmm, Isa::Avx2},
        {Isa::Avx512, kZmm, Isa::Avx512},
        {Isa::Avx512, 0, Isa::Portable},
        // AVX-512 needs the opmask and both halves of the ZMM state saved.
        {Isa::Avx512, kYmm | 0x20 | 0x40, Isa::Avx2},
        {Isa::Avx512, kYmm | 0x20 | 0x80, Isa::Avx2},
        {Isa::Avx512, kYmm | 0x40 | 0x80, Isa::Avx2},
        // The YMM state needs the SSE state with it.
        {Isa::Avx512, kZmm & ~std::uint64_t(0x2), Isa::Portable},
    };
    for (const Case &c : cases)
        EXPECT_EQ(select_isa(features_for(c.processor), c.xcr0), c.want) << int(c.processor) << " xcr0 " << c.xcr0;
}

TEST(IsaSelection, EveryFlagTheVectorKernelsUseIsRequired) {
    // Taking away any one of these drops the choice to Portable, even though avx512f is still set;
    // losing avx512f alone, below, costs one step.
    for (bool Features::*flag : {&Features::avx, &Features::avx2, &Features::fma}) {
        Features f = features_for(Isa::Avx512);
        f.*flag = false;
        EXPECT_EQ(select_isa(f, kZmm), Isa::Portable);
    }
    Features f = features_for(Isa::Avx512);
    f.avx512f = false;
    EXPECT_EQ(select_isa(f, kZmm), Isa::Avx2);
}

TEST(IsaSelection, FromInjectedCpuidValues) {
    // Leaf 1 and leaf 7 with every flag set, read through the detection.
    FakeCpu cpu = all_flags(7);
    EXPECT_EQ(select_isa(detect_with(std::ref(cpu)), kZmm), Isa::Avx512);
    EXPECT_EQ(select_isa(detect_with(std::ref(cpu)), kYmm), Isa::Avx2);
    FakeCpu old = all_flags(6);  // no leaf 7: no AVX2
    EXPECT_EQ(select_isa(detect_with(std::ref(old)), kZmm), Isa::Portable);
}

TEST(IsaSelection, ActiveIsaIsTheSelectionForThisMachine) {
    const Isa active = morvane::kernels::active_isa();
    EXPECT_EQ(active, select_isa(detect(), morvane::cpu::saved_vector_state()));
    // A second call must give the same answer, as the choice may not change while the program
    // runs.
    EXPECT_EQ(morvane::kernels::active_isa(), active);
#if !defined(__x86_64__)
    EXPECT_EQ(active, Isa::Portable);
#endif
}
