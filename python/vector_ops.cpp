// The module functions dot and norm.

#include "bindings.h"
#include "morvane/vector_ops.h"
#include "without_gil.h"

namespace morvane::py {

nb::object dot(nb::object a, nb::object b) {
    std::optional<Operand> x = to_array_operand(a);
    if (!x) throw nb::type_error("dot expected arrays");
    std::optional<Operand> y = to_array_operand(b);
    if (!y) throw nb::type_error("dot expected arrays");
    return visit_same_numeric(**x, **y, "dot", [](const auto &u, const auto &v) -> nb::object {
        // Only u.dot(v) may run without the lock; its C++ result becomes a Python object after
        // without_gil has returned with the lock held again.
        return element_to_python<element_of<decltype(u)>>(without_gil(u.size(), [&] { return u.dot(v); }));
    });
}

double norm(const MvnArray &a, nb::handle p_arg) {
    // Converted before the visit, so the computation captures a plain integer and touches no
    // Python handle.
    const std::int64_t p = int64_argument(p_arg, "norm: p must be an int");
    return visit_array(a, [p](const auto &arr) { return without_gil(arr.size(), [&] { return arr.norm(p); }); });
}

}  // namespace morvane::py
