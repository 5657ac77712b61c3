#pragma once
// What the processor advertises, read with CPUID on x86-64. Elsewhere the
// query answers zeros, so no vector feature is ever reported there.

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>

namespace morvane::cpu {

/// Instruction sets the processor reports and its brand string. The flags are
/// the processor's claims only: whether the operating system saves the wider
/// register state is a separate question, answered where a kernel is chosen.
struct Features {
    bool sse2 = false;
    bool sse41 = false;
    bool avx = false;
    bool avx2 = false;
    bool avx512f = false;
    bool fma = false;
    std::string brand;
};

/// The four registers one CPUID query returns.
struct CpuidResult {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

/// Executes CPUID for (leaf, subleaf) on this processor; all zeros (highest
/// leaf 0, nothing to report) on processors without the instruction.
inline CpuidResult cpuid([[maybe_unused]] std::uint32_t leaf, [[maybe_unused]] std::uint32_t subleaf) {
    CpuidResult r;
#if defined(__x86_64__)
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

namespace detail {
inline bool bit(std::uint32_t reg, unsigned n) { return (reg >> n) & 1u; }
}  // namespace detail

/// The detection itself, on any CPUID source: `query(leaf, subleaf)` stands in
/// for the instruction, so a test can describe processors this one is not.
/// Like the compiler's CPUID helpers, every leaf is guarded by a fresh query
/// of the highest leaf of its range.
template <class Query>
Features detect_with(Query &&query) {
    using detail::bit;
    Features f;
    if (query(0u, 0u).eax != 0) {
        const CpuidResult l1 = query(1u, 0u);
        f.sse2 = bit(l1.edx, 26);
        f.sse41 = bit(l1.ecx, 19);
        f.avx = bit(l1.ecx, 28);
        f.fma = bit(l1.ecx, 12);
    }
    if (query(0u, 0u).eax >= 7) {
        const CpuidResult l7 = query(7u, 0u);
        f.avx2 = bit(l7.ebx, 5);
        f.avx512f = bit(l7.ebx, 16);
    }

    char text[49] = {};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t leaf = 0x80000002u + k;
        if (query(0x80000000u, 0u).eax < leaf) continue;
        const CpuidResult r = query(leaf, 0u);
        const std::uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
        std::memcpy(text + 16 * k, words, sizeof words);  // x86 is little-endian, as the text is laid out
    }
    std::string brand(text);  // up to the first zero byte; byte 48 always is one
    const auto last = brand.find_last_not_of(' ');
    brand.erase(last == std::string::npos ? 0 : last + 1);
    brand.erase(0, brand.find_first_not_of(' '));  // npos only when nothing is left
    f.brand = std::move(brand);
    return f;
}

/// Queries this processor afresh on every call; nothing is cached here.
inline Features detect() { return detect_with(cpuid); }

/// The register state the operating system saves across context switches
/// (XCR0, read with XGETBV): 0 when the processor does not offer the query
/// (no OSXSAVE), and off x86-64. A vector feature is usable only if its
/// registers are part of this state.
inline std::uint64_t saved_vector_state() {
#if defined(__x86_64__)
    if (cpuid(0u, 0u).eax < 1 || !detail::bit(cpuid(1u, 0u).ecx, 27)) return 0;
    std::uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));  // no -mxsave needed
    return (std::uint64_t(hi) << 32) | lo;
#else
    return 0;
#endif
}

}  // namespace morvane::cpu
