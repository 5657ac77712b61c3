#pragma once
// Element-type codes shared by the core and the Python layer, and the layout tag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace morvane {

/// Element-type code. The numbers are fixed: Python users see them through hash().
using DType = std::uint32_t;

inline constexpr DType kF32 = 16;
inline constexpr DType kF64 = 17;
inline constexpr DType kI32 = 3;
inline constexpr DType kI64 = 4;
inline constexpr DType kBool = 28;

/// Memory order of an array's elements.
enum class Layout : std::uint8_t { RowMajor = 0, ColMajor = 1 };

/// Byte size of an element of the given code (a 30-entry table; only five codes are ever stored).
inline std::size_t dtype_itemsize(DType code) {
    static constexpr std::array<std::uint8_t, 30> table = {1, 1, 2, 4,  8,  16, 32, 1, 1, 2,  4,  8,  16,  32, 1,
                                                           2, 4, 8, 16, 32, 64, 2,  4, 8, 16, 32, 64, 128, 1,  1};
    if (code >= table.size()) throw std::invalid_argument("Unknown DType");
    return table[code];
}

inline const char *dtype_name(DType code) {
    switch (code) {
        case kI32: return "i32";
        case kI64: return "i64";
        case kF32: return "f32";
        case kF64: return "f64";
        case kBool: return "bool";
        default: return "unimplemented";
    }
}

/// Code of a C++ element type.
template <class T>
inline constexpr DType dtype_of = std::is_same_v<T, float>          ? kF32
                                  : std::is_same_v<T, double>       ? kF64
                                  : std::is_same_v<T, std::int32_t> ? kI32
                                  : std::is_same_v<T, std::int64_t> ? kI64
                                  : std::is_same_v<T, bool>         ? kBool
                                                                    : DType(~0u);

/// How an element of type T is stored. Booleans are kept as raw bytes, since
/// memory exported through the buffer protocol may receive any byte value and
/// reading such a byte as a C++ bool would be undefined.
template <class T>
using storage_t = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;

}  // namespace morvane
