#pragma once
// Registers and scratch memory for the instruction-set units.
//
// Everything here lives in an unnamed namespace: each unit gets its own copy,
// compiled for its own instruction set, and the linker can never substitute
// one unit's code for another's. For the same reason these headers use no
// inline function or library template that other units might instantiate
// too (type traits, which generate no code, excepted).

#include <cstddef>
#include <new>
#include <type_traits>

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
    static constexpr std::size_t count = Isa::bytes / sizeof(T);

    static reg load(const T *p) {
        reg r;
        __builtin_memcpy(&r, p, sizeof r);
        return r;
    }
    static void store(T *p, reg r) { __builtin_memcpy(p, &r, sizeof r); }
    static reg splat(T x) { return reinterpret_cast<reg>(Isa::splat(x)); }
    /// c + a*b: one fused multiply-add for floating types, wrapping for integers.
    static reg madd(reg a, reg b, reg c) {
        if constexpr (std::is_floating_point_v<T>) return Isa::fma(a, b, c);
        else return c + a * b;
    }
    /// c + a*b with the product rounded first (the build never contracts
    /// floating-point expressions), wrapping for integers.
    static reg mul_add(reg a, reg b, reg c) { return c + a * b; }
};

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }
inline std::size_t round_up(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

/// Uninitialised, 64-byte-aligned scratch memory; throws std::bad_alloc.
template <class T>
class Scratch {
public:
    explicit Scratch(std::size_t n)
        : p_(static_cast<T *>(::operator new(round_up(n * sizeof(T), 64), std::align_val_t{64}))) {}
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { ::operator delete(p_, std::align_val_t{64}); }
    T *get() const { return p_; }

private:
    T *p_;
};

}  // namespace
}  // namespace morvane::kernels
