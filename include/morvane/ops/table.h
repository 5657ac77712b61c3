#pragma once
// The table of operations: every elementwise operation named once, with what
// the engines and the bindings read from it. A row is a struct: its name (the
// array API's), arity, result rule, the operator methods it backs, its
// documentation line and its scalar definition. The map engine (map.h), the
// kernels of every instruction set and the Python bindings all walk
// ElementwiseRows; adding an operation means adding a row there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace morvane::ops {

/// The element type of a row's result.
enum class ResultRule : std::uint8_t {
    Same,      // the operand's own type
    Promoted,  // the common type of the operands (promotion.h); bool alone gives i32
    Floating,  // f32 when every operand is f32, f64 otherwise (true division)
    Bool,      // bool, computed in the promoted type
    Index,     // i64 positions, computed in the promoted type
    Float64,   // f64 whatever the input (means)
};

/// How an operator method of Array reaches its row: as self op other, as the
/// reflected form of a commutative row (still self op other), or as the
/// reflected form that puts the array on the right (other op self).
enum class MethodKind : std::uint8_t { Forward, Reflected, ReflectedSwapped };

/// An operator method a row backs; `summary` opens its docstring.
struct OperatorMethod {
    const char *name;
    MethodKind kind;
    const char *summary;
};

template <class... Rows>
struct RowList {
    static constexpr std::size_t size = sizeof...(Rows);
};

namespace detail {
/// Integers compute in their unsigned type, where overflow wraps; floats as
/// they are.
template <class T>
auto wrapping_type() noexcept {  // only named in decltype, never called
    if constexpr (std::is_integral_v<T>) return std::make_unsigned_t<T>{};
    else return T{};
}
template <class T>
using wrap_t = decltype(wrapping_type<T>());
}  // namespace detail

// The scalar definitions are always inlined: each kernel unit compiles them
// for its own instruction set, and an out-of-line copy shared between units
// could carry one unit's instructions into another's.
#define MORVANE_SCALAR \
    template <class T> \
    [[gnu::always_inline]] static constexpr auto

struct Add {
    static constexpr const char *name = "add";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Promoted;
    static constexpr const char *symbol = "a + b";
    static constexpr const char *doc = "Add elementwise (``x1 + x2``).";
    static constexpr std::array<OperatorMethod, 2> methods{{
        {"__add__", MethodKind::Forward, "Add elementwise (``a + other``)."},
        {"__radd__", MethodKind::Reflected, "Add elementwise with the array on the right (``other + a``)."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return T(detail::wrap_t<T>(a) + detail::wrap_t<T>(b)); }
};

struct Subtract {
    static constexpr const char *name = "subtract";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Promoted;
    static constexpr const char *symbol = "a - b";
    static constexpr const char *doc = "Subtract elementwise (``x1 - x2``).";
    static constexpr std::array<OperatorMethod, 2> methods{{
        {"__sub__", MethodKind::Forward, "Subtract elementwise (``a - other``)."},
        {"__rsub__", MethodKind::ReflectedSwapped, "Subtract the array elementwise from the operand (``other - a``)."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return T(detail::wrap_t<T>(a) - detail::wrap_t<T>(b)); }
};

struct Multiply {
    static constexpr const char *name = "multiply";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Promoted;
    static constexpr const char *symbol = "a * b";
    static constexpr const char *doc = "Multiply elementwise (``x1 * x2``).";
    static constexpr std::array<OperatorMethod, 2> methods{{
        {"__mul__", MethodKind::Forward, "Multiply elementwise (``a * other``)."},
        {"__rmul__", MethodKind::Reflected, "Multiply elementwise with the array on the right (``other * a``)."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return T(detail::wrap_t<T>(a) * detail::wrap_t<T>(b)); }
};

struct Divide {
    static constexpr const char *name = "divide";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Floating;
    static constexpr const char *symbol = "a / b";
    static constexpr const char *doc =
        "Divide elementwise (``x1 / x2``); integer operands give f64, integer division by zero gives inf or nan.";
    static constexpr std::array<OperatorMethod, 2> methods{{
        {"__truediv__", MethodKind::Forward,
         "Divide elementwise (``a / other``); integer operands give f64, integer division by zero gives inf or nan."},
        {"__rtruediv__", MethodKind::ReflectedSwapped,
         "Divide the operand elementwise by the array (``other / a``); integer operands give f64."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return a / b; }
};

struct Equal {
    static constexpr const char *name = "equal";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Bool;
    static constexpr const char *symbol = "a == b";
    static constexpr const char *doc = "Compare elementwise for equality (``x1 == x2``).";
    static constexpr std::array<OperatorMethod, 1> methods{{
        {"__eq__", MethodKind::Forward, "Compare elementwise for equality (``a == other``)."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return a == b; }
};

struct NotEqual {
    static constexpr const char *name = "not_equal";
    static constexpr std::size_t arity = 2;
    static constexpr ResultRule rule = ResultRule::Bool;
    static constexpr const char *symbol = "a != b";
    static constexpr const char *doc = "Compare elementwise for inequality (``x1 != x2``).";
    static constexpr std::array<OperatorMethod, 1> methods{{
        {"__ne__", MethodKind::Forward, "Compare elementwise for inequality (``a != other``)."},
    }};
    MORVANE_SCALAR scalar(T a, T b) noexcept { return a != b; }
};

/// Sign flip for floats (NaN payloads survive), wrapping negation for
/// integers; bool promotes to i32 first, so true gives -1.
struct Negative {
    static constexpr const char *name = "negative";
    static constexpr std::size_t arity = 1;
    static constexpr ResultRule rule = ResultRule::Promoted;
    static constexpr const char *symbol = "-a";
    static constexpr const char *doc = "Negate elementwise (``-x``).";
    static constexpr std::array<OperatorMethod, 1> methods{{
        {"__neg__", MethodKind::Forward, "Negate elementwise (``-a``)."},
    }};
    MORVANE_SCALAR scalar(T a) noexcept {
        if constexpr (std::is_integral_v<T>) return T(detail::wrap_t<T>(0) - detail::wrap_t<T>(a));
        else return -a;
    }
};

#undef MORVANE_SCALAR

/// Every elementwise operation, in the order the bindings register them.
using ElementwiseRows = RowList<Add, Subtract, Multiply, Divide, Equal, NotEqual, Negative>;

/// Whether `Row` computes in the element type T: true division computes in
/// floating types only.
template <class Row, class T>
inline constexpr bool computes_in = Row::rule != ResultRule::Floating || std::is_floating_point_v<T>;

/// Element type of `Row`'s result when it computes in C.
template <class Row, class C>
using result_t =
    std::conditional_t<Row::rule == ResultRule::Bool, bool,
                       std::conditional_t<Row::rule == ResultRule::Index, std::int64_t,
                                          std::conditional_t<Row::rule == ResultRule::Float64, double, C>>>;

/// Position of Row in a RowList.
template <class Row, class... Rows>
constexpr std::size_t row_index(RowList<Rows...>) noexcept {
    std::size_t i = 0;
    ((std::is_same_v<Row, Rows> ? false : (++i, true)) && ...);
    return i;
}

}  // namespace morvane::ops
