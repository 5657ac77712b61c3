// The matrix products: matmul, the @ operator of Array, and matvec.

#include <algorithm>

#include "bindings.h"
#include "morvane/linalg/matmul.h"
#include "morvane/vector_ops.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// Multiply-adds of x @ y: each element of x meets a column of y and each
/// element of y a row of x (exact without broadcasting, less with it). A
/// vector operand is read once.
template <class X>
std::size_t product_work(const X &x, const X &y) {
    if (x.ndim() < 2 || y.ndim() < 2) return std::max(x.size(), y.size());
    const std::size_t M = x.shape()[x.ndim() - 2], N = y.shape()[y.ndim() - 1];
    return std::max(work_of(x.size(), N), work_of(y.size(), M));
}

/// Multiply-adds of A.matvec(x): each element of A once, each element of x
/// once per row.
template <class X>
std::size_t matvec_work(const X &A, const X &x) {
    if (A.ndim() < 2) return std::max(A.size(), x.size());
    return std::max(A.size(), work_of(x.size(), A.shape()[A.ndim() - 2]));
}

/// Two vectors give their inner product as a Python scalar; anything else
/// the product of the matrix stacks.
nb::object matmul_operands(const Operand &a, const Operand &b) {
    return visit_same_numeric(*a, *b, "matmul", [](const auto &x, const auto &y) -> nb::object {
        using T = element_of<decltype(x)>;
        const std::size_t work = product_work(x, y);
        if (x.ndim() == 1 && y.ndim() == 1) return element_to_python<T>(without_gil(work, [&] { return x.dot(y); }));
        return nb::cast(
            MvnArray(allocating_for("matmul", [&] { return without_gil(work, [&] { return x.matmul(y); }); })));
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
    return visit_same_numeric(**a, **v, "matvec", [](const auto &m, const auto &y) -> nb::object {
        return nb::cast(MvnArray(
            allocating_for("matvec", [&] { return without_gil(matvec_work(m, y), [&] { return m.matvec(y); }); })));
    });
}

}  // namespace morvane::py
