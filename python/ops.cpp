// The elementwise operations of the table, as module functions and as the
// operator methods of Array: one registration walks the table.

#include <array>
#include <list>
#include <optional>
#include <string>
#include <utility>

#include "bindings.h"
#include "morvane/elementwise.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// Row over converted operands, without the interpreter lock when large.
/// Results of several operands report allocation failures under the row's
/// symbol ("a + b: cannot allocate ...").
template <class Row, class... Operands>
nb::object compute(const Operands &...x) {
    const std::array<const Shape *, sizeof...(Operands)> shapes{&shape_of(*x)...};
    const std::size_t work = ops::map_work(shapes);
    auto run = [&] { return without_gil(work, [&] { return ops::map<Row, MvnArray>(*x...); }); };
    if constexpr (Row::arity == 1) return nb::cast(run());
    else return nb::cast(allocating_for(Row::symbol, run));
}

/// The operator method `Method` of Row: NotImplemented for an operand that
/// is neither an Array nor a scalar, which lets Python try the other side.
template <class Row, std::size_t Method>
nb::object binary_method(nb::object self, nb::object other) {
    constexpr bool swapped = Row::methods[Method].kind == ops::MethodKind::ReflectedSwapped;
    std::optional<Operand> x = to_array_operand(swapped ? other : self);
    if (!x) return nb::not_implemented();
    std::optional<Operand> y = to_array_operand(swapped ? self : other);
    if (!y) return nb::not_implemented();
    return compute<Row>(*x, *y);
}

template <class Row, std::size_t>
nb::object unary_method(nb::object self) {
    if (!is_array(self)) return nb::not_implemented();
    return compute<Row>(Operand::borrow(*nb::inst_ptr<MvnArray>(self)));
}

/// An argument of a module function: an Array or a scalar, else TypeError.
template <class Row>
Operand argument(nb::handle x) {
    std::optional<Operand> operand = to_array_operand(x);
    if (!operand)
        throw nb::type_error((std::string(Row::name) + ": expected an Array or a Python bool, int or float, not " +
                              nb::inst_name(x).c_str())
                                 .c_str());
    return std::move(*operand);
}

template <class Row>
nb::object binary_function(nb::handle x1, nb::handle x2) {
    Operand a = argument<Row>(x1);
    Operand b = argument<Row>(x2);
    return compute<Row>(a, b);
}

template <class Row>
nb::object unary_function(nb::handle x) {
    return compute<Row>(argument<Row>(x));
}

/// Texts made while registering, kept for the life of the process: the
/// functions' docstrings and signatures point into them.
const char *kept(std::string text) {
    static std::list<std::string> texts;
    return texts.emplace_back(std::move(text)).c_str();
}

/// What a row returns, as its docstrings say it.
template <class Row>
const char *result_text() {
    switch (Row::rule) {
        case ops::ResultRule::Same: return "a new array of the same dtype";
        case ops::ResultRule::Promoted:
            return Row::arity == 1 ? "a new array of the same dtype (i32 for a bool array)"
                                   : "a new array of the promoted dtype";
        case ops::ResultRule::Floating: return "a new array of the promoted dtype";
        case ops::ResultRule::Bool: return "a new bool array";
        case ops::ResultRule::Index: return "a new i64 array";
        case ops::ResultRule::Float64: return "a new f64 array";
    }
    return "a new array";
}

const char *rule_name(ops::ResultRule rule) {
    switch (rule) {
        case ops::ResultRule::Same: return "same";
        case ops::ResultRule::Promoted: return "promoted";
        case ops::ResultRule::Floating: return "floating";
        case ops::ResultRule::Bool: return "bool";
        case ops::ResultRule::Index: return "index";
        case ops::ResultRule::Float64: return "f64";
    }
    return "";
}

constexpr const char *kOperandText = "an Array or a Python bool, int or float; shapes broadcast as in NumPy.\n";
constexpr const char *kBroadcastText = ":raises ValueError: ``broadcast: incompatible shapes``.";

template <class Row, std::size_t Method>
void define_method(ArrayClass &cls) {
    constexpr ops::OperatorMethod method = Row::methods[Method];
    const std::string name = method.name;
    if constexpr (Row::arity == 1) {
        cls.def(method.name, &unary_method<Row, Method>, nb::sig(kept("def " + name + "(self) -> Array")),
                kept(std::string(method.summary) + "\n\n:returns: " + result_text<Row>() + "."));
    } else {
        const char *other = method.kind == ops::MethodKind::Forward ? "Array | Scalar" : "Scalar";
        cls.def(method.name, &binary_method<Row, Method>, nb::arg().none(),
                nb::sig(kept("def " + name + "(self, other: " + other + ", /) -> Array")),
                kept(std::string(method.summary) + "\n\n:param other: " + kOperandText + ":returns: " +
                     result_text<Row>() + ", or ``NotImplemented`` for another kind of operand.\n" + kBroadcastText));
    }
}

template <class Row>
void define_function(nb::module_ &m) {
    const std::string name = Row::name;
    const std::string refused = std::string(":raises TypeError: ``") + Row::name +
                                ": expected an Array or a Python bool, int or float`` for another kind of operand.";
    if constexpr (Row::arity == 1) {
        m.def(Row::name, &unary_function<Row>, nb::arg().none(),
              nb::sig(kept("def " + name + "(x: Array | Scalar, /) -> Array")),
              kept(std::string(Row::doc) + "\n\n:param x: an Array or a Python bool, int or float.\n:returns: " +
                   result_text<Row>() + ".\n" + refused));
    } else {
        m.def(Row::name, &binary_function<Row>, nb::arg().none(), nb::arg().none(),
              nb::sig(kept("def " + name + "(x1: Array | Scalar, x2: Array | Scalar, /) -> Array")),
              kept(std::string(Row::doc) + "\n\n:param x1, x2: " + kOperandText + ":returns: " + result_text<Row>() +
                   ".\n" + refused + "\n" + kBroadcastText));
    }
}

template <class Row, std::size_t... Methods>
void define_row(nb::module_ &m, ArrayClass &cls, std::index_sequence<Methods...>) {
    define_function<Row>(m);
    (define_method<Row, Methods>(cls), ...);
}

const char *kind_name(ops::MethodKind kind) {
    switch (kind) {
        case ops::MethodKind::Forward: return "forward";
        case ops::MethodKind::Reflected: return "reflected";
        case ops::MethodKind::ReflectedSwapped: return "reflected_swapped";
    }
    return "";
}

/// One entry per row, for tests and tools that walk the table from Python:
/// (name, arity, result rule, ((operator method, kind), ...)).
template <class Row>
nb::tuple describe() {
    nb::list methods;
    for (const ops::OperatorMethod &method : Row::methods)
        methods.append(nb::make_tuple(nb::str(method.name), nb::str(kind_name(method.kind))));
    return nb::make_tuple(nb::str(Row::name), Row::arity, nb::str(rule_name(Row::rule)), nb::tuple(methods));
}

template <class... Rows>
void define_rows(nb::module_ &m, ArrayClass &cls, ops::RowList<Rows...>) {
    (define_row<Rows>(m, cls, std::make_index_sequence<Rows::methods.size()>{}), ...);
    m.attr("_operations") = nb::make_tuple(describe<Rows>()...);
}

}  // namespace

void define_operations(nb::module_ &m, ArrayClass &array_class) { define_rows(m, array_class, ops::ElementwiseRows{}); }

}  // namespace morvane::py
