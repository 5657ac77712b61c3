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

/// The element types, in the order of the table below and of AnyArray's
/// alternatives.
template <class... Ts>
struct TypeList {
    static constexpr std::size_t size = sizeof...(Ts);
};
using ElementTypes = TypeList<float, double, std::int32_t, std::int64_t, bool>;

namespace detail {
template <class Drop, class Kept, class Rest>
struct Without;
template <class Drop, class... Kept>
struct Without<Drop, TypeList<Kept...>, TypeList<>> {
    using type = TypeList<Kept...>;
};
template <class Drop, class... Kept, class T, class... Rest>
struct Without<Drop, TypeList<Kept...>, TypeList<T, Rest...>> {
    using type =
        typename Without<Drop, std::conditional_t<std::is_same_v<T, Drop>, TypeList<Kept...>, TypeList<Kept..., T>>,
                         TypeList<Rest...>>::type;
};
}  // namespace detail

/// `List` without the type `Drop`, the others in their order.
template <class Drop, class List>
using without_t = typename detail::Without<Drop, TypeList<>, List>::type;

/// The kind of number an element type holds; integers are signed.
enum class NumberKind : std::uint8_t { Float, Integer, Bool };

/// A DLPack element type (DLDataType without lanes): DLPack's type code
/// (0 int, 1 uint, 2 float, 6 bool) and the width in bits.
struct DLPackType {
    std::uint8_t code;
    std::uint8_t bits;
};

/// What is known of an element type besides its C++ type: one row per type,
/// in the order of ElementTypes. Every dtype switch of the project reads it.
struct DTypeRow {
    DType code;
    const char *name;        // Morvane's own name ("f64"), as reprs and messages show it
    const char *numpy_name;  // NumPy's name of the same type ("float64"), also accepted as a dtype
    std::size_t itemsize;
    NumberKind kind;
    const char *buffer_format;  // the struct-module format of the buffer export ("d")
    DLPackType dlpack;
};

inline constexpr std::array<DTypeRow, ElementTypes::size> kDTypes = {{
    {kF32, "f32", "float32", 4, NumberKind::Float, "f", {2, 32}},
    {kF64, "f64", "float64", 8, NumberKind::Float, "d", {2, 64}},
    {kI32, "i32", "int32", 4, NumberKind::Integer, "i", {0, 32}},
    {kI64, "i64", "int64", 8, NumberKind::Integer, "q", {0, 64}},
    {kBool, "bool", "bool", 1, NumberKind::Bool, "?", {6, 8}},
}};

/// The row of an element-type code, or null for a code no array holds.
inline constexpr const DTypeRow *find_dtype(DType code) noexcept {
    for (const DTypeRow &row : kDTypes)
        if (row.code == code) return &row;
    return nullptr;
}

/// Byte size of an element of the given code: the whole table of codes,
/// of which the rows above are the ones ever stored.
inline constexpr std::size_t dtype_itemsize(DType code) {
    constexpr std::array<std::uint8_t, 30> table = {1, 1, 2, 4,  8,  16, 32, 1, 1, 2,  4,  8,  16,  32, 1,
                                                    2, 4, 8, 16, 32, 64, 2,  4, 8, 16, 32, 64, 128, 1,  1};
    if (code >= table.size()) throw std::invalid_argument("Unknown DType");
    return table[code];
}

static_assert([] {
    for (const DTypeRow &row : kDTypes)
        if (dtype_itemsize(row.code) != row.itemsize) return false;
    return true;
}());

/// The element type that holds numbers of `kind` needing `bits` bits (the
/// narrowest row of that kind at least as wide), or the widest of the kind
/// when none is wide enough: where Python's scalars and foreign element
/// types land.
inline constexpr const DTypeRow &row_for(NumberKind kind, std::size_t bits = ~std::size_t(0)) {
    const DTypeRow *fit = nullptr, *widest = nullptr;
    for (const DTypeRow &row : kDTypes) {
        if (row.kind != kind) continue;
        if (!widest || row.itemsize > widest->itemsize) widest = &row;
        if (row.itemsize * 8 >= bits && (!fit || row.itemsize < fit->itemsize)) fit = &row;
    }
    if (!widest) throw std::logic_error("no element type of this kind");
    return fit ? *fit : *widest;
}

inline const char *dtype_name(DType code) noexcept {
    const DTypeRow *row = find_dtype(code);
    return row ? row->name : "unimplemented";
}

namespace detail {
template <class T, class... Ts>
constexpr std::size_t index_in(TypeList<Ts...>) noexcept {
    std::size_t i = 0;
    ((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
    return i;
}
}  // namespace detail

/// Position of T in ElementTypes (ElementTypes::size for any other type).
template <class T>
inline constexpr std::size_t dtype_index = detail::index_in<T>(ElementTypes{});

/// Code of a C++ element type.
template <class T>
inline constexpr DType dtype_of = dtype_index<T> < ElementTypes::size ? kDTypes[dtype_index<T>].code : DType(~0u);

/// The table's row of a C++ element type.
template <class T>
inline constexpr const DTypeRow &dtype_row = kDTypes[dtype_index<T>];

/// How an element of type T is stored. Booleans are kept as raw bytes, since
/// memory exported through the buffer protocol may receive any byte value and
/// reading such a byte as a C++ bool would be undefined.
template <class T>
using storage_t = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;

}  // namespace morvane
