// Array.__getitem__ and Array.__setitem__: integers, slices and tuples of them.

#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bindings.h"
#include "morvane/slicing.h"

namespace morvane::py {

namespace {

AxisKey parse_index_component(nb::handle obj) {
    AxisKey component;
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
    if (PyLong_Check(obj.ptr()) || scalar_kind(obj) == ScalarKind::Int) {
        component.is_integer = true;
        component.index = read_int64(obj);
        return component;
    }
    throw nb::type_error("indices must be integers or slices");
}

std::vector<AxisKey> parse_index(nb::handle key, std::size_t ndim) {
    std::vector<AxisKey> components;
    if (PyTuple_Check(key.ptr())) {
        for (nb::handle item : nb::borrow<nb::tuple>(key)) components.push_back(parse_index_component(item));
    } else {
        components.push_back(parse_index_component(key));
    }
    if (components.size() > ndim) throw nb::index_error("too many indices");
    components.resize(ndim);
    return components;
}

}  // namespace

nb::object array_getitem(const MvnArray &a, nb::object key) {
    return visit_array(a, [&](const auto &arr) {
        using T = element_of<decltype(arr)>;
        return std::visit(
            [](auto &&picked) -> nb::object {
                if constexpr (std::is_same_v<std::decay_t<decltype(picked)>, Array<T>>)
                    return nb::cast(MvnArray(std::move(picked)));
                else return element_to_python<T>(picked);
            },
            morvane::select(arr, std::span<const AxisKey>(parse_index(key, arr.ndim()))));
    });
}

nb::object array_setitem(MvnArray &a, nb::object key, nb::object value) {
    visit_array(a, [&](auto &arr) {
        using T = element_of<decltype(arr)>;
        std::vector<AxisKey> components = parse_index(key, arr.ndim());
        // Only a key that selects nothing may hold slices: assigning to it
        // changes nothing, once the value and the integers pass their checks.
        const bool selects_nothing = selects_no_element(arr, std::span<const AxisKey>(components));
        if (!selects_nothing)
            for (const AxisKey &component : components)
                if (!component.is_integer) throw nb::type_error("slice assignment is not supported yet");
        const ScalarKind kind = scalar_kind(value);
        if (kind == ScalarKind::None) throw nb::type_error("assignment value must be a scalar");
        // Bounds before the value: the right side of an assignment is evaluated first.
        if (selects_nothing) {
            for (std::size_t i = 0; i < components.size(); ++i)
                if (components[i].is_integer) checked_index(components[i].index, arr.shape()[i]);
            (void)scalar_element<T>(python_scalar(value, kind), {nullptr});  // refused as for one element
            return;
        }
        const std::size_t offset = element_offset(arr, std::span<const AxisKey>(components));
        // An assignment reads no float as an integer, whatever its value.
        arr.data()[offset] = scalar_element<T>(python_scalar(value, kind), {nullptr});
    });
    return nb::none();
}

}  // namespace morvane::py
