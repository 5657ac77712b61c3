// copy, astype and reshape: new arrays from an existing one, without arithmetic.

#include <algorithm>
#include <stdexcept>

#include "bindings.h"

namespace morvane::py {

MvnArray convert_array(const MvnArray &src, DType code) {
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using To = typename decltype(tag)::type;
        return visit_array(src, [](const auto &arr) -> MvnArray { return convert<To>(arr); });
    });
}

MvnArray array_copy(const MvnArray &a) { return a; }

MvnArray array_astype(const MvnArray &a, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    if (!code) throw nb::type_error("astype() requires a dtype");
    return convert_array(a, *code);
}

MvnArray array_reshape(const MvnArray &a, nb::object shape) {
    Shape s = parse_shape(shape);
    if (s.empty()) throw std::invalid_argument("Array: shape cannot be empty");
    // The copy is made at the new size directly: the first min(old, new)
    // elements in flat order, zero-padded.
    return visit_array(a, [&](const auto &arr) -> MvnArray {
        using T = typename std::decay_t<decltype(arr)>::element_type;
        if (saturating_count(s) == arr.size()) {
            Array<T> out = arr;
            out.resize(s);
            return out;
        }
        Array<T> out(Shape{1});
        out.resize(s);
        const std::size_t keep = std::min(out.size(), arr.size());
        std::copy_n(arr.data(), keep, out.data());
        return out;
    });
}

}  // namespace morvane::py
