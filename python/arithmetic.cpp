// The arithmetic and comparison operators of Array.

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "bindings.h"
#include "morvane/elementwise.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// `src` in the computation type C. An array already of that type is used as
/// it is: the operation only reads it, so the copy it semantically works on
/// cannot be told apart from the original. Other arrays are converted into
/// `holder`.
template <class C>
const Array<C> &in_computation_type(const MvnArray &src, std::optional<Array<C>> &holder) {
    if (const Array<C> *same = std::get_if<Array<C>>(static_cast<const ArrayVariant *>(&src))) return *same;
    return holder.emplace(visit_array(src, [](const auto &arr) { return convert<C>(arr); }));
}

/// Elements of a op b: those of the result, which has at least as many as
/// either operand (shapes that do not broadcast, which the operation
/// refuses, get an estimate).
std::size_t elementwise_work(const MvnArray &x, const MvnArray &y) {
    auto shape_of = [](const MvnArray &a) -> const Shape & {
        return visit_array(a, [](const auto &arr) -> const Shape & { return arr.shape(); });
    };
    const Shape &sa = shape_of(x), &sb = shape_of(y);
    const std::size_t na = sa.size(), nb = sb.size();
    std::size_t count = 1;
    for (std::size_t k = 0; k < std::max(na, nb); ++k) {
        const std::size_t ea = k < na ? sa[na - 1 - k] : 1, eb = k < nb ? sb[nb - 1 - k] : 1;
        count = work_of(count, ea == 1 ? eb : ea);
    }
    return std::max({count, saturating_count(sa), saturating_count(sb)});
}

/// x op y computed in the element type t.
MvnArray elementwise(ElementwiseOp op, DType t, const MvnArray &x, const MvnArray &y) {
    return dispatch_dtype(t, [&](auto tag) -> MvnArray {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_same_v<C, bool>) {
            throw std::logic_error("bool is never a computation type");
        } else {
            std::optional<Array<C>> hx, hy;
            return apply(op, in_computation_type(x, hx), in_computation_type(y, hy),
                         [](auto &&r) { return MvnArray(std::move(r)); });
        }
    });
}

/// The operation as the messages about its result name it.
const char *operation_name(ElementwiseOp op) {
    switch (op) {
        case ElementwiseOp::Add: return "a + b";
        case ElementwiseOp::Sub: return "a - b";
        case ElementwiseOp::Mul: return "a * b";
        case ElementwiseOp::TrueDiv: return "a / b";
        case ElementwiseOp::Eq: return "a == b";
        case ElementwiseOp::Ne: return "a != b";
    }
    return "elementwise operation";
}

}  // namespace

nb::object apply_elementwise_op(nb::handle a, nb::handle b, ElementwiseOp op) {
    std::optional<Operand> x = to_array_operand(a);
    if (!x) return nb::not_implemented();
    std::optional<Operand> y = to_array_operand(b);
    if (!y) return nb::not_implemented();
    const DType t = promote_types(dtype_code(**x), dtype_code(**y), op);
    const std::size_t work = elementwise_work(**x, **y);
    return nb::cast(allocating_for(operation_name(op),
                                   [&] { return without_gil(work, [&] { return elementwise(op, t, **x, **y); }); }));
}

nb::object array_add(nb::object self, nb::object other) {
    return apply_elementwise_op(self, other, ElementwiseOp::Add);
}
nb::object array_sub(nb::object self, nb::object other) {
    return apply_elementwise_op(self, other, ElementwiseOp::Sub);
}
nb::object array_rsub(nb::object self, nb::object other) {
    return apply_elementwise_op(other, self, ElementwiseOp::Sub);
}
nb::object array_mul(nb::object self, nb::object other) {
    return apply_elementwise_op(self, other, ElementwiseOp::Mul);
}
nb::object array_truediv(nb::object self, nb::object other) {
    return apply_elementwise_op(self, other, ElementwiseOp::TrueDiv);
}
nb::object array_rtruediv(nb::object self, nb::object other) {
    return apply_elementwise_op(other, self, ElementwiseOp::TrueDiv);
}
nb::object array_eq(nb::object self, nb::object other) { return apply_elementwise_op(self, other, ElementwiseOp::Eq); }
nb::object array_ne(nb::object self, nb::object other) { return apply_elementwise_op(self, other, ElementwiseOp::Ne); }

nb::object array_neg(nb::object self) {
    if (!is_array(self)) return nb::not_implemented();
    return nb::cast(visit_array(*nb::inst_ptr<MvnArray>(self), [](const auto &arr) -> MvnArray {
        return without_gil(arr.size(), [&] { return negate(arr); });
    }));
}

}  // namespace morvane::py
