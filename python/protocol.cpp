// How an Array presents itself: properties, len, truth value, iteration,
// nested lists and printing. The buffer export is buffer_export.cpp.

#include <nanobind/make_iterator.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bindings.h"
#include "morvane/strided.h"

namespace morvane::py {

static nb::tuple to_tuple(const Shape &values) {
    PyObject *t = PyTuple_New(static_cast<Py_ssize_t>(values.size()));
    if (!t) throw nb::python_error();
    nb::tuple result = nb::steal<nb::tuple>(t);
    for (std::size_t k = 0; k < values.size(); ++k) {
        PyObject *v = PyLong_FromSize_t(values[k]);
        if (!v) throw nb::python_error();
        PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(k), v);
    }
    return result;
}

nb::tuple array_shape(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return to_tuple(arr.shape()); });
}

nb::tuple array_strides(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return to_tuple(arr.strides()); });
}

nb::int_ array_ndim(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return nb::int_(arr.ndim()); });
}

nb::int_ array_size(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return nb::int_(arr.size()); });
}

nb::str array_layout(const MvnArray &a) {
    return visit_array(
        a, [](const auto &arr) { return nb::str(arr.layout() == Layout::ColMajor ? "col-major" : "row-major"); });
}

nb::int_ array_len(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        if (arr.ndim() == 0) throw nb::type_error("len() of unsized object");
        return nb::int_(arr.shape()[0]);
    });
}

bool array_bool(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        using T = element_of<decltype(arr)>;
        // As in NumPy: neither True nor False would be the obvious answer.
        if (arr.size() == 0) throw nb::value_error("the truth value of an empty array is ambiguous");
        if (arr.size() != 1)
            throw nb::type_error("the truth value of an array with more than one element is ambiguous");
        return load<T>(arr.data()[0]) != T(0);
    });
}

/// The element of a one-element array (of any shape) as a Python scalar.
static nb::object only_element(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        using T = element_of<decltype(arr)>;
        if (arr.size() != 1) throw nb::type_error("only arrays of one element can be converted to Python scalars");
        return element_to_python<T>(arr.data()[0]);
    });
}

// int() and float() go through Python's own conversions of the element, so an
// array converts exactly as its element would: floats truncate, NaN raises
// ValueError and infinities OverflowError. Without these slots Python would
// parse the exported buffer's bytes as the text of a number.
nb::object array_int(const MvnArray &a) {
    PyObject *o = PyNumber_Long(only_element(a).ptr());
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

nb::object array_float(const MvnArray &a) {
    PyObject *o = PyNumber_Float(only_element(a).ptr());
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

// ---- iteration ----------------------------------------------------------------

/// A flat position in an array: dereferencing yields the element as a Python scalar.
struct FlatIter {
    const MvnArray *array;
    std::size_t index;

    nb::object operator*() const {
        return visit_array(*array, [this](const auto &arr) {
            using T = element_of<decltype(arr)>;
            return element_to_python<T>(arr.data()[index]);
        });
    }
    FlatIter &operator++() {
        ++index;
        return *this;
    }
    bool operator==(const FlatIter &other) const { return array == other.array && index == other.index; }
};

nb::object array_iter(const MvnArray &a) {
    if (shape_of(a).empty()) throw nb::type_error("iteration over a 0-d array");
    std::size_t n = visit_array(a, [](const auto &arr) { return arr.size(); });
    return nb::make_iterator<nb::rv_policy::move>(this_module(), "morvane_array_iterator", FlatIter{&a, 0},
                                                  FlatIter{&a, n});
}

// ---- nested lists and printing -----------------------------------------------

/// Groups `level` (lists, or the elements of the innermost ones) into new
/// lists of shape[k] items for k from `last` down to 0, in place: the lists
/// of one dimension become the items of the one above, and `level` ends up
/// holding the outermost list alone.
static void group_levels(std::vector<nb::object> &level, const Shape &shape, std::size_t last) {
    for (std::size_t k = last + 1; k-- > 0;) {
        const std::size_t group = shape[k];
        std::vector<nb::object> upper;
        upper.reserve(group ? level.size() / group : 1);
        std::size_t start = 0;
        do {
            PyObject *list = PyList_New(static_cast<Py_ssize_t>(group));
            if (!list) throw nb::python_error();
            upper.push_back(nb::steal(list));
            for (std::size_t i = 0; i < group; ++i)
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), level[start + i].release().ptr());
            start += group;
        } while (start < level.size());
        level = std::move(upper);
    }
}

/// Nested lists built bottom-up (innermost rows first, then grouped level by
/// level), so that any number of dimensions needs no native recursion. An
/// empty array's lists end at its first extent of 0, with nothing inside.
template <class T>
static nb::object nested_list(const Array<T> &arr) {
    const Shape &shape = arr.shape();
    const std::size_t ndim = arr.ndim();
    const storage_t<T> *data = arr.data();
    if (ndim == 0) return element_to_python<T>(data[0]);
    std::vector<nb::object> level;
    if (arr.size() == 0) {
        const std::size_t zero = static_cast<std::size_t>(std::find(shape.begin(), shape.end(), 0) - shape.begin());
        std::size_t lists = 1;
        for (std::size_t k = 0; k < zero; ++k) lists *= shape[k];
        level.reserve(lists);
        for (std::size_t i = 0; i < lists; ++i) {
            PyObject *list = PyList_New(0);
            if (!list) throw nb::python_error();
            level.push_back(nb::steal(list));
        }
        if (zero > 0) group_levels(level, shape, zero - 1);
        return std::move(level[0]);
    }
    const std::size_t row = shape[ndim - 1];
    const std::size_t step = arr.strides()[ndim - 1];
    level.reserve(arr.size() / row);
    walk_rows<std::size_t, 1>(shape, {arr.strides()}, {0}, [&](std::size_t, const std::array<std::size_t, 1> &offset) {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(row));
        if (!list) throw nb::python_error();
        level.push_back(nb::steal(list));
        for (std::size_t i = 0; i < row; ++i) {
            PyObject *item = element_to_python<T>(data[offset[0] + i * step]).release().ptr();
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
    });
    if (ndim > 1) group_levels(level, shape, ndim - 2);
    return std::move(level[0]);
}

nb::object array_tolist(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return nested_list(arr); });
}

/// Appends Python's repr of one element: the shortest round-trip text for
/// floats (f32 widened first), decimal for integers, True/False for bools.
template <class T>
static void append_element_text(std::string &out, storage_t<T> v) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "True" : "False";
    } else if constexpr (std::is_floating_point_v<T>) {
        char *text = PyOS_double_to_string(static_cast<double>(v), 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!text) throw nb::python_error();
        out += text;
        PyMem_Free(text);
    } else {
        out += std::to_string(v);
    }
}

/// The nested-list text of an array, written in one pass over the elements:
/// brackets open and close where the row-major multi-index rolls over.
template <class T>
static std::string nested_text(const Array<T> &arr) {
    if (arr.size() == 0) return nb::repr(nested_list(arr)).c_str();  // the empty lists, as tolist gives them
    const Shape &shape = arr.shape();
    const std::size_t ndim = arr.ndim();
    std::vector<std::size_t> index(ndim, 0);
    std::string out(ndim, '[');
    const storage_t<T> *data = arr.data();
    for (std::size_t j = 0; j < arr.size(); ++j) {
        if (j > 0) {
            std::size_t rolled = 0;
            for (std::size_t k = ndim; k-- > 0;) {
                if (++index[k] < shape[k]) break;
                index[k] = 0;
                ++rolled;
            }
            out.append(rolled, ']');
            out += ", ";
            out.append(rolled, '[');
        }
        append_element_text<T>(out, data[j]);
    }
    out.append(ndim, ']');
    return out;
}

/// ", shape=(2, 0)": an empty array's nested text is "[]" whatever its
/// shape, which is then told separately, as NumPy does, unless it is (0,).
static std::string empty_shape_text(const Shape &shape) {
    if (shape.size() == 1) return "";
    std::string out = ", shape=(";
    for (std::size_t k = 0; k < shape.size(); ++k) out += (k ? ", " : "") + std::to_string(shape[k]);
    return out + ")";
}

nb::str array_repr(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        const std::string values = arr.size() ? nested_text(arr) : "[]" + empty_shape_text(arr.shape());
        std::string text = "array(" + values + ", dtype=" + dtype_name(arr.dtype()) + ")";
        return nb::str(text.data(), text.size());
    });
}

}  // namespace morvane::py
