// The matrix products: matmul, the @ operator of Array, and matvec.

#include "bindings.h"
#include "morvane/linalg/matmul.h"
#include "morvane/vector_ops.h"

namespace morvane::py {

namespace {

/// Two vectors give their inner product as a Python scalar; anything else
/// the product of the matrix stacks.
nb::object matmul_operands(const Operand &a, const Operand &b) {
    return visit_same_numeric(*a, *b, "matmul", [](const auto &x, const auto &y) -> nb::object {
        using T = element_of<decltype(x)>;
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
    return visit_same_numeric(
        **a, **v, "matvec", [](const auto &m, const auto &y) -> nb::object { return nb::cast(MvnArray(m.matvec(y))); });
}

}  // namespace morvane::py
