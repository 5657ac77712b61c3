#pragma once
// AnyArray: an array whose element type is known at run time. The variant over
// Array<T> for every row of the dtype table, its one visit, and the one switch
// from a code to a C++ type.

#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "morvane/array.h"
#include "morvane/dtype.h"

namespace morvane {

namespace detail {
template <template <class> class Of, class List>
struct VariantOver;
template <template <class> class Of, class... Ts>
struct VariantOver<Of, TypeList<Ts...>> {
    using type = std::variant<Of<Ts>...>;
};
}  // namespace detail

/// std::variant<Of<T>...> over the types T of `List`, in their order.
template <template <class> class Of, class List>
using variant_over = typename detail::VariantOver<Of, List>::type;

/// std::variant<Of<T>...> over every element type, in table order.
template <template <class> class Of>
using variant_over_dtypes = variant_over<Of, ElementTypes>;

/// One of the typed arrays, chosen at run time.
using AnyArray = variant_over_dtypes<Array>;

/// Calls f with the typed array held by `a` (the single switch on the element type).
template <class A, class F>
    requires std::is_base_of_v<AnyArray, std::remove_cvref_t<A>>
decltype(auto) visit_array(A &&a, F &&f) {
    using V = std::conditional_t<std::is_const_v<std::remove_reference_t<A>>, const AnyArray &, AnyArray &>;
    return std::visit(std::forward<F>(f), static_cast<V>(a));
}

/// Element-type code held by `a`.
inline DType dtype_code(const AnyArray &a) noexcept {
    return std::visit([](const auto &arr) { return arr.dtype(); }, a);
}

/// The shape held by `a`.
inline const Shape &shape_of(const AnyArray &a) noexcept {
    return std::visit([](const auto &arr) -> const Shape & { return arr.shape(); }, a);
}

namespace detail {
template <class F, class T, class... Ts>
decltype(auto) dispatch_in(DType code, F &&f, TypeList<T, Ts...>) {
    if (code == dtype_of<T> || sizeof...(Ts) == 0) {
        if (code != dtype_of<T>) throw std::invalid_argument("unsupported dtype");
        return f(std::type_identity<T>{});
    }
    if constexpr (sizeof...(Ts) > 0) return dispatch_in(code, std::forward<F>(f), TypeList<Ts...>{});
    else return f(std::type_identity<T>{});  // unreachable: the last type either matches or throws
}
}  // namespace detail

/// Calls f(std::type_identity<T>{}) for the element type named by `code`;
/// a code that no row of the table has raises std::invalid_argument
/// "unsupported dtype".
template <class F>
decltype(auto) dispatch_dtype(DType code, F &&f) {
    return detail::dispatch_in(code, std::forward<F>(f), ElementTypes{});
}

/// Element type of a typed array or sparse matrix (as held by a visit).
template <class A>
using element_of = typename std::decay_t<A>::element_type;

}  // namespace morvane
