#pragma once
// The instruction set whose kernel table every dispatcher runs, chosen once.

#include <cstdint>

#include "morvane/kernels/cpu.h"

namespace morvane::kernels {

/// Instruction sets the kernels are compiled for, narrowest first: a wider
/// one is usable wherever it is chosen, and so is every narrower one.
enum class Isa : std::uint8_t { Portable, Avx2, Avx512 };

/// XCR0 bits: SSE and AVX (YMM upper halves) state; opmask, ZMM upper
/// halves and the upper 16 ZMM registers.
inline constexpr std::uint64_t kYmmState = (1u << 1) | (1u << 2);
inline constexpr std::uint64_t kZmmState = (1u << 5) | (1u << 6) | (1u << 7);

/// The widest instruction set that both the processor (`f`) and the
/// operating system (`xcr0`, the register state it saves) support. The AVX2
/// kernels are made of fused multiply-adds, so they need FMA too; the
/// AVX-512 ones run alongside the AVX2 ones, so they need everything those do.
constexpr Isa select_isa(const cpu::Features &f, std::uint64_t xcr0) noexcept {
    const bool ymm = (xcr0 & kYmmState) == kYmmState;
    const bool zmm = ymm && (xcr0 & kZmmState) == kZmmState;
    if (!(ymm && f.avx && f.avx2 && f.fma)) return Isa::Portable;
    return zmm && f.avx512f ? Isa::Avx512 : Isa::Avx2;
}

/// How the instruction set is named to users: "AVX-512", "AVX2" or "portable".
constexpr const char *isa_name(Isa isa) noexcept {
    switch (isa) {
        case Isa::Avx512: return "AVX-512";
        case Isa::Avx2: return "AVX2";
        case Isa::Portable: break;
    }
    return "portable";
}

/// select_isa for this processor and operating system, computed on the first
/// call and kept for the life of the process. The only place that decides
/// which kernels may run: the dispatchers run the table it chooses
/// (active_kernels() in table.h).
Isa active_isa() noexcept;

}  // namespace morvane::kernels
