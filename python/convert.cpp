// Python objects to arrays: operands, nested sequences and buffer exporters.

#include "bindings.h"

namespace morvane::py {

template <class T>
static MvnArray one_element(storage_t<T> value) {
    Array<T> a(std::size_t(1));
    a.data()[0] = value;
    return a;
}

std::optional<Operand> to_array_operand(nb::handle obj) {
    if (is_array(obj)) return Operand::borrow(*nb::inst_ptr<MvnArray>(obj));
    switch (scalar_kind(obj)) {
        case ScalarKind::Bool: return Operand::own(one_element<std::int32_t>(obj.ptr() == Py_True ? 1 : 0));
        case ScalarKind::Int: return Operand::own(one_element<std::int64_t>(read_int64(obj)));
        case ScalarKind::Float: return Operand::own(one_element<double>(read_double(obj)));
        default: return std::nullopt;
    }
}

}  // namespace morvane::py
