// Array.__getitem__ and Array.__setitem__: integers, slices and tuples of them.

#include <algorithm>
#include <limits>
#include <vector>

#include "bindings.h"

namespace morvane::py {

namespace {

/// One parsed key component. A default one is a slice over the whole dimension.
struct IndexSpec {
    bool is_integer = false;
    std::int64_t index = 0;
    std::optional<std::int64_t> start, stop, step;
};

IndexSpec parse_index_component(nb::handle obj) {
    IndexSpec component;
    if (Py_IS_TYPE(obj.ptr(), &PySlice_Type)) {
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(obj.ptr(), &start, &stop, &step) < 0) throw nb::python_error();
        // Presence comes from the slice itself: unpacking clamps huge bounds to
        // the same values it uses as markers for omitted ones.
        auto *slice = reinterpret_cast<PySliceObject *>(obj.ptr());
        if (slice->start != Py_None) component.start = start;
        if (slice->stop != Py_None) component.stop = stop;
        component.step = step;
        return component;
    }
    if (PyLong_Check(obj.ptr())) {
        component.is_integer = true;
        component.index = read_int64(obj);
        return component;
    }
    throw nb::type_error("indices must be integers or slices");
}

std::vector<IndexSpec> parse_index(nb::handle key, std::size_t ndim) {
    std::vector<IndexSpec> components;
    if (PyTuple_Check(key.ptr())) {
        for (nb::handle item : nb::borrow<nb::tuple>(key)) components.push_back(parse_index_component(item));
    } else {
        components.push_back(parse_index_component(key));
    }
    if (components.size() > ndim) throw nb::index_error("too many indices");
    components.resize(ndim);
    return components;
}

struct SliceRange {
    std::int64_t start, count, step;
};

/// Python's slice semantics for a dimension of extent n.
SliceRange normalize_slice(const IndexSpec &component, std::int64_t n) {
    const std::int64_t s = component.step.value_or(1);
    if (s > 0) {
        std::int64_t start = component.start.value_or(0), stop = component.stop.value_or(n);
        if (start < 0) start += n;
        if (stop < 0) stop += n;
        start = std::clamp<std::int64_t>(start, 0, n);
        stop = std::clamp<std::int64_t>(stop, 0, n);
        const std::int64_t span = std::max(stop, start) - start;
        return {start, span == 0 ? 0 : (span - 1) / s + 1, s};  // no overflow for huge steps
    }
    std::int64_t start = component.start.value_or(n - 1), stop = component.stop.value_or(-1);
    if (component.start && start < 0) start = std::clamp<std::int64_t>(start + n, -1, n - 1);
    else start = std::clamp<std::int64_t>(start, -1, n - 1);
    if (component.stop && stop < 0) stop = std::clamp<std::int64_t>(stop + n, -1, n - 1);
    else if (component.stop) stop = std::clamp<std::int64_t>(stop, -1, n - 1);
    // -s cannot overflow: CPython bounds the step to [-PY_SSIZE_T_MAX, PY_SSIZE_T_MAX].
    const std::int64_t count = stop < start ? (start - stop - 1) / (-s) + 1 : 0;
    return {count == 0 ? 0 : std::max<std::int64_t>(start, 0), count, s};
}

std::size_t checked_index(std::int64_t k, std::size_t extent) {
    const auto n = static_cast<std::int64_t>(extent);
    if (k < 0) k += n;
    if (k < 0 || k >= n) throw nb::index_error("index out of bounds");
    return static_cast<std::size_t>(k);
}

template <class T>
nb::object select(const Array<T> &arr, const std::vector<IndexSpec> &components) {
    const std::size_t ndim = arr.ndim();
    std::size_t fixed = 0;  // offset contributed by the integer components
    bool all_integers = true;
    Shape shape;
    // Per kept dimension: the offset of its first selected element, and the
    // distance between neighbouring selected elements. A step may be as large
    // as 2**63 - 1 when the dimension selects one element, so the distance is
    // formed only for two or more: then both ends lie in [0, extent), so |step|
    // is below the extent and |step * stride| below the size of the array.
    std::vector<std::int64_t> firsts, deltas;
    for (std::size_t i = 0; i < ndim; ++i) {
        const IndexSpec &component = components[i];
        if (component.is_integer) {
            fixed += checked_index(component.index, arr.shape()[i]) * arr.strides()[i];
            continue;
        }
        all_integers = false;
        SliceRange r = normalize_slice(component, static_cast<std::int64_t>(arr.shape()[i]));
        if (r.count == 0) throw nb::value_error("zero-length slices are not supported yet");
        const auto stride = static_cast<std::int64_t>(arr.strides()[i]);
        shape.push_back(static_cast<std::size_t>(r.count));
        firsts.push_back(r.start * stride);
        deltas.push_back(r.count > 1 ? r.step * stride : 0);
    }
    if (all_integers) return element_to_python<T>(arr.data()[fixed]);

    Array<T> out(shape, Uninitialized{});
    const std::size_t kept = shape.size();
    // Walk the result in row-major order with a running source offset that
    // only ever moves between selected elements, so every value it takes is
    // the position of one of them and no sum overshoots the array.
    std::vector<std::size_t> index(kept, 0);
    std::int64_t offset = static_cast<std::int64_t>(fixed);
    for (std::size_t k = 0; k < kept; ++k) offset += firsts[k];
    const storage_t<T> *src = arr.data();
    storage_t<T> *dst = out.data();
    const std::size_t count = out.size();
    const std::int64_t inner_step = deltas[kept - 1];
    const std::size_t inner = shape[kept - 1];
    for (std::size_t j = 0; j < count; j += inner) {
        for (std::size_t i = 0; i < inner; ++i) dst[j + i] = src[offset + static_cast<std::int64_t>(i) * inner_step];
        for (std::size_t k = kept - 1; k-- > 0;) {
            if (++index[k] < shape[k]) {
                offset += deltas[k];
                break;
            }
            offset -= deltas[k] * static_cast<std::int64_t>(shape[k] - 1);
            index[k] = 0;
        }
    }
    return nb::cast(MvnArray(std::move(out)));
}

template <class T>
storage_t<T> assigned_value(nb::handle value) {
    const char *target = dtype_name(dtype_of<T>);
    if constexpr (std::is_same_v<T, bool>) {
        return read_exact_bool(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(read_double(value, target));
    } else {
        if (!PyLong_Check(value.ptr())) conversion_failure(value, target);  // floats are not read as integers
        return static_cast<T>(read_int64(value, target));                   // i32 keeps the low 32 bits
    }
}

}  // namespace

nb::object array_getitem(const MvnArray &a, nb::object key) {
    return visit_array(a, [&](const auto &arr) { return select(arr, parse_index(key, arr.ndim())); });
}

nb::object array_setitem(MvnArray &a, nb::object key, nb::object value) {
    visit_array(a, [&](auto &arr) {
        using T = typename std::decay_t<decltype(arr)>::element_type;
        std::vector<IndexSpec> components = parse_index(key, arr.ndim());
        for (const IndexSpec &component : components)
            if (!component.is_integer) throw nb::type_error("slice assignment is not supported yet");
        if (scalar_kind(value) == ScalarKind::None) throw nb::type_error("assignment value must be a scalar");
        std::size_t offset = 0;
        for (std::size_t i = 0; i < arr.ndim(); ++i)
            offset += checked_index(components[i].index, arr.shape()[i]) * arr.strides()[i];
        arr.data()[offset] = assigned_value<T>(value);
    });
    return nb::none();
}

}  // namespace morvane::py
