#pragma once
// Registers for the instruction-set units: the one view of vector registers
// the units compute with (Lanes), and the descriptions of the registers it is
// instantiated on, for the units compiled for them. A unit that needs more of
// its instruction set than lane-wise arithmetic (masked loads, maxima,
// comparison masks) adds those operations to its Lanes rather than wrapping
// the registers again.
//
// Everything here lives in an unnamed namespace: each unit gets its own copy,
// compiled for its own instruction set, and the linker can never substitute
// one unit's code for another's. For the same reason these headers use no
// inline function or library template that other units might instantiate
// too (type traits, which generate no code, excepted).

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace morvane::kernels {
namespace {

/// Lane element type: integers become unsigned, where wrapping is defined.
template <class T>
struct LaneElement {
    using type = T;
};
template <class T>
    requires std::is_integral_v<T>
struct LaneElement<T> {
    using type = std::make_unsigned_t<T>;
};

/// Register-level view of T on `Isa` (vector width Isa::bytes).
template <class Isa, class T>
struct Lanes {
    using elem = typename LaneElement<T>::type;
    typedef elem reg __attribute__((vector_size(Isa::bytes)));
    typedef elem unaligned __attribute__((vector_size(Isa::bytes), __may_alias__, __aligned__(1)));
    /// Positions, as signed 64-bit lanes, for registers of doubles (what
    /// comparing two of them gives, so that it can choose between them).
    typedef long positions __attribute__((vector_size(Isa::bytes)));
    static constexpr std::size_t count = Isa::bytes / sizeof(T);

    static reg load(const T *p) {
        reg r;
        __builtin_memcpy(&r, p, sizeof r);
        return r;
    }
    static void store(T *p, reg r) { __builtin_memcpy(p, &r, sizeof r); }
    /// The same unaligned accesses typed as the intrinsics' own
    /// (_mm256_loadu_pd and the like). Both pairs move the same bits; the
    /// compiler schedules and allocates registers differently around them, so
    /// each kernel keeps the pair it was tuned and verified with: the product
    /// tiles load and store, the row and rotation kernels loadu and storeu.
    static reg loadu(const T *p) { return *reinterpret_cast<const unaligned *>(p); }
    static void storeu(T *p, reg r) { *reinterpret_cast<unaligned *>(p) = r; }
    static reg splat(T x) { return reinterpret_cast<reg>(Isa::splat(x)); }
    static reg zero() { return reg{}; }
    /// Lane-wise arithmetic, each operation rounded on its own (the build
    /// never contracts floating-point expressions); integers wrap.
    static reg add(reg a, reg b) { return a + b; }
    static reg sub(reg a, reg b) { return a - b; }
    static reg mul(reg a, reg b) { return a * b; }
    static reg div(reg a, reg b) { return a / b; }
    /// c + a*b: one fused multiply-add for floating types, wrapping for integers.
    static reg madd(reg a, reg b, reg c) {
        if constexpr (std::is_floating_point_v<T>) return Isa::fma(a, b, c);
        else return c + a * b;
    }
    /// c + a*b with the product rounded first (the build never contracts
    /// floating-point expressions), wrapping for integers.
    static reg mul_add(reg a, reg b, reg c) { return c + a * b; }
};

/// 16-byte registers, which every processor has in some form (SSE2 on
/// x86-64, NEON on AArch64; elsewhere the compiler splits them into scalars),
/// for the portable units: no fused multiply-add, and splat left to the unit.
struct BaselineRegisters {
    static constexpr std::size_t bytes = 16;
};

#if defined(__AVX2__)
/// The 256-bit registers of AVX2 and its fused multiply-add (every unit
/// compiled for AVX2 is compiled for FMA too; see cmake/kernel_flags.cmake).
struct Avx2Registers {
    static constexpr std::size_t bytes = 32;
    static __m256 fma(__m256 a, __m256 b, __m256 c) { return _mm256_fmadd_ps(a, b, c); }
    static __m256d fma(__m256d a, __m256d b, __m256d c) { return _mm256_fmadd_pd(a, b, c); }
    static __m256 splat(float x) { return _mm256_set1_ps(x); }
    static __m256d splat(double x) { return _mm256_set1_pd(x); }
    static __m256i splat(std::int32_t x) { return _mm256_set1_epi32(x); }
    static __m256i splat(std::int64_t x) { return _mm256_set1_epi64x(x); }
};
#endif

#if defined(__AVX512F__)
/// The 512-bit registers of AVX-512F.
struct Avx512Registers {
    static constexpr std::size_t bytes = 64;
    static __m512 fma(__m512 a, __m512 b, __m512 c) { return _mm512_fmadd_ps(a, b, c); }
    static __m512d fma(__m512d a, __m512d b, __m512d c) { return _mm512_fmadd_pd(a, b, c); }
    static __m512 splat(float x) { return _mm512_set1_ps(x); }
    static __m512d splat(double x) { return _mm512_set1_pd(x); }
    static __m512i splat(std::int32_t x) { return _mm512_set1_epi32(x); }
    static __m512i splat(std::int64_t x) { return _mm512_set1_epi64(x); }
};
#endif

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

}  // namespace
}  // namespace morvane::kernels
