// copy, astype and reshape: new arrays from an existing one, without arithmetic.

#include "bindings.h"
#include "morvane/shape_ops.h"

namespace morvane::py {

MvnArray convert_array(const MvnArray &src, DType code) {
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using To = typename decltype(tag)::type;
        return visit_array(src, [](const auto &arr) -> MvnArray { return convert<To>(arr); });
    });
}

MvnArray array_copy(const MvnArray &a) {
    return allocating_for("Array.copy", [&] { return a; });
}

MvnArray array_astype(const MvnArray &a, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    if (!code) throw nb::type_error("astype() requires a dtype");
    return allocating_for("Array.astype", [&] { return convert_array(a, *code); });
}

MvnArray array_reshape(const MvnArray &a, nb::object shape) {
    Shape s = parse_shape(shape);
    return allocating_for("Array.reshape",
                          [&] { return visit_array(a, [&](const auto &arr) -> MvnArray { return reshape(arr, s); }); });
}

}  // namespace morvane::py
