// The matrix products: matmul, the @ operator of Array, and matvec.

#include <string>
#include <type_traits>

#include "bindings.h"
#include "morvane/linalg/matmul.h"
#include "morvane/vector_ops.h"

namespace morvane::py {

namespace {

/// Checks the operands of a product in the order the interface fixes (the
/// same element type, not bool) and calls f with both typed arrays. `name`
/// opens the messages.
template <class F>
nb::object with_typed_operands(const Operand &a, const Operand &b, const char *name, const F &f) {
    if (dtype_code(*a) != dtype_code(*b)) throw nb::type_error((std::string(name) + " requires matching dtypes").c_str());
    return visit_array(*a, [&](const auto &x) -> nb::object {
        using T = typename std::decay_t<decltype(x)>::element_type;
        if constexpr (std::is_same_v<T, bool>) {
            throw nb::type_error((std::string(name) + " does not support bool arrays").c_str());
        } else {
            return f(x, std::get<Array<T>>(static_cast<const ArrayVariant &>(*b)));
        }
    });
}

/// Two vectors give their inner product as a Python scalar; anything else
/// the product of the matrix stacks.
nb::object matmul_operands(const Operand &a, const Operand &b) {
    return with_typed_operands(a, b, "matmul", [](const auto &x, const auto &y) -> nb::object {
        using T = typename std::decay_t<decltype(x)>::element_type;
        if (x.ndim() == 1 && y.ndim() == 1) return element_to_python<T>(x.dot(y));
        return nb::cast(MvnArray(x.matmul(y)));
    });
}

}  // namespace

nb::object matmul(nb::object A, nb::object B) {
    std::optional<Operand> a = to_array_operand(A);
    if (!a) throw nb::type_error("matmul expected arrays");
    std::optional<Operand> b = to_array_operand(B);
    if (!b) throw nb::type_error("matmul expected arrays");
    return matmul_operands(*a, *b);
}

nb::object array_matmul(nb::object self, nb::object other) {
    std::optional<Operand> a = to_array_operand(self);
    if (!a) return nb::not_implemented();
    std::optional<Operand> b = to_array_operand(other);
    if (!b) return nb::not_implemented();
    return matmul_operands(*a, *b);
}

nb::object array_rmatmul(nb::object self, nb::object other) { return array_matmul(other, self); }

nb::object matvec(nb::object A, nb::object x) {
    std::optional<Operand> a = to_array_operand(A);
    if (!a) throw nb::type_error("matvec expected arrays");
    std::optional<Operand> v = to_array_operand(x);
    if (!v) throw nb::type_error("matvec expected arrays");
    return with_typed_operands(*a, *v, "matvec", [](const auto &m, const auto &y) -> nb::object {
        return nb::cast(MvnArray(m.matvec(y)));
    });
}

}  // namespace morvane::py
