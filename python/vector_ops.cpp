// The module functions dot and norm.

#include <type_traits>

#include "bindings.h"
#include "morvane/vector_ops.h"

namespace morvane::py {

nb::object dot(nb::object a, nb::object b) {
    std::optional<Operand> x = to_array_operand(a);
    if (!x) throw nb::type_error("dot expected arrays");
    std::optional<Operand> y = to_array_operand(b);
    if (!y) throw nb::type_error("dot expected arrays");
    if (dtype_code(**x) != dtype_code(**y)) throw nb::type_error("dot requires matching dtypes");
    return visit_array(**x, [&](const auto &u) -> nb::object {
        using T = typename std::decay_t<decltype(u)>::element_type;
        if constexpr (std::is_same_v<T, bool>) {
            throw nb::type_error("dot does not support bool arrays");
        } else {
            return element_to_python<T>(u.dot(std::get<Array<T>>(static_cast<const ArrayVariant &>(**y))));
        }
    });
}

double norm(const MvnArray &a, int p) {
    return visit_array(a, [p](const auto &arr) { return arr.norm(p); });
}

}  // namespace morvane::py
