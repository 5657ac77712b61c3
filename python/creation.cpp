// zeros, ones, empty, full, arange, and the shape parser they share with reshape.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "bindings.h"
#include "morvane/creation.h"

namespace morvane::py {

/// An extent: 0 or more (the message predates extents of 0).
static std::size_t extent_of(std::int64_t v) {
    if (v < 0) throw nb::value_error("dimensions must be positive");
    return static_cast<std::size_t>(v);
}

static constexpr const char *kNotAShape = "shape must be an int or a sequence of ints";

Shape parse_shape(nb::handle obj) {
    if (nb::object n = int_of(obj); n.is_valid()) return Shape{extent_of(int64_of_int(n, "i64"))};
    if (PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr())) {
        nb::sequence seq = nb::borrow<nb::sequence>(obj);
        Shape shape;
        shape.reserve(nb::len(seq));
        // Items are fetched one by one: a list may be changed by an item's __index__.
        // An empty sequence is shape (), of one element.
        for (size_t i = 0; i < nb::len(seq); ++i) shape.push_back(extent_of(int64_argument(seq[i], kNotAShape)));
        return shape;
    }
    throw nb::type_error(kNotAShape);
}

/// Fresh storage is all zero bytes, so a fill with that representation is
/// skipped. The test is on the bytes, not the value: -0.0 equals zero but must
/// still be written.
template <class V>
static bool zero_bytes(V value) {
    const V zero{};
    return std::memcmp(&value, &zero, sizeof(V)) == 0;
}

template <class T>
static MvnArray filled(Shape shape, storage_t<T> value) {
    if (zero_bytes(value)) return Array<T>(std::move(shape));
    Array<T> out(std::move(shape), Uninitialized{});
    std::fill_n(out.data(), out.size(), value);
    return out;
}

/// An array of `shape` and the given (or the default f64) element type with
/// every element `one` (1) or not (0), made for `function`.
static MvnArray constant(const char *function, nb::object shape, nb::object dtype, bool one) {
    Shape s = parse_shape(shape);
    DType code = parse_dtype(dtype).value_or(kF64);
    return allocating_for(function, [&] {
        return dispatch_dtype(code, [&](auto tag) {
            using T = typename decltype(tag)::type;
            return filled<T>(std::move(s), storage_t<T>(one ? 1 : 0));
        });
    });
}

MvnArray zeros(nb::object shape, nb::object dtype) { return constant("zeros", shape, dtype, false); }

MvnArray empty(nb::object shape, nb::object dtype) { return constant("empty", shape, dtype, false); }

MvnArray ones(nb::object shape, nb::object dtype) { return constant("ones", shape, dtype, true); }

MvnArray full(nb::object shape, nb::object fill_value, nb::object dtype) {
    Shape s = parse_shape(shape);
    ScalarKind kind = scalar_kind(fill_value);
    if (kind == ScalarKind::None) throw nb::type_error("full(): fill value must be a scalar");
    std::optional<DType> given = parse_dtype(dtype);
    DType code = given ? *given : kind == ScalarKind::Float ? kF64 : kind == ScalarKind::Bool ? kBool : kI64;
    nb::object value = python_scalar(fill_value, kind);
    return dispatch_dtype(code, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Converted once, before the array is made; full names the integer
        // type in its message for a float with a fraction.
        const storage_t<T> element =
            scalar_element<T>(value, {std::is_same_v<T, std::int32_t> ? "cannot convert non-integral float to i32"
                                                                      : "cannot convert non-integral float to i64"});
        return allocating_for("full", [&] { return filled<T>(std::move(s), element); });
    });
}

MvnArray arange(nb::object start, nb::object stop, nb::object step) {
    nb::object bounds[3] = {stop.is_none() ? nb::int_(0) : start, stop.is_none() ? start : stop,
                            step.is_none() ? nb::int_(1) : step};
    ScalarKind kinds[3];
    for (int i = 0; i < 3; ++i)
        if ((kinds[i] = scalar_kind(bounds[i])) == ScalarKind::None)
            throw nb::type_error("arange arguments must be numbers");
    for (int i = 0; i < 3; ++i) bounds[i] = python_scalar(bounds[i], kinds[i]);
    const nb::object &lo = bounds[0], &hi = bounds[1], &by = bounds[2];
    if (kinds[2] == ScalarKind::Int && read_int64(by) == 0) throw nb::value_error("arange step cannot be 0");

    bool any_float = false;
    for (ScalarKind k : kinds) any_float |= k == ScalarKind::Float;
    // Read one by one, in argument order: the first that fails is reported.
    if (any_float) {
        const double s = read_double(lo), t = read_double(hi), d = read_double(by);
        return allocating_for("arange", [&] { return MvnArray(morvane::arange(s, t, d)); });
    }
    const std::int64_t s = read_int64(lo), t = read_int64(hi), d = read_int64(by);
    return allocating_for("arange", [&] { return MvnArray(morvane::arange(s, t, d)); });
}

}  // namespace morvane::py
