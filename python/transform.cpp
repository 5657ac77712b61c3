// copy, astype and reshape: new arrays from an existing one, without arithmetic.

#include <algorithm>

#include "bindings.h"
#include "morvane/shape_ops.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

std::size_t size_of(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return arr.size(); });
}

}  // namespace

// Two nested dispatches pick the code: the outer one turns the dtype code into the type To, the
// inner one finds the source's element type, so each pair gets its own convert.
MvnArray convert_array(const MvnArray &src, DType code) {
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using To = typename decltype(tag)::type;
        return visit_array(src, [](const auto &arr) -> MvnArray {
            return without_gil(arr.size(), [&] { return MvnArray(convert<To>(arr)); });
        });
    });
}

MvnArray copy_array(const MvnArray &a) {
    // The lambda returns by value, so the copy is constructed inside without_gil, not after it.
    return without_gil(size_of(a), [&] { return a; });
}

MvnArray array_copy(const MvnArray &a) {
    return allocating_for("Array.copy", [&] { return copy_array(a); });
}

MvnArray array_astype(const MvnArray &a, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    if (!code) throw nb::type_error("astype() requires a dtype");
    return allocating_for("Array.astype", [&] { return convert_array(a, *code); });
}

MvnArray array_reshape(const MvnArray &a, nb::object shape) {
    // Parsed first, since the Python object must not be touched once the lock is given up.
    Shape s = parse_shape(shape);
    // A new shape with more elements is filled out with zeros.
    const std::size_t work = std::max(size_of(a), saturating_count(s));
    return allocating_for("Array.reshape", [&] {
        // Reshaping 200000 elements to 10 still counts as 200000, above the 131072 at which the
        // lock is released.
        return without_gil(
            work, [&] { return visit_array(a, [&](const auto &arr) -> MvnArray { return reshape(arr, s); }); });
    });
}

}  // namespace morvane::py
