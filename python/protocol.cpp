// How an Array presents itself: properties, len, truth value, iteration,
// nested lists, printing, and the export of its memory through the buffer protocol.

#include <nanobind/make_iterator.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings.h"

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
    return visit_array(a, [](const auto &arr) {
        return nb::str(arr.layout() == Layout::ColMajor ? "col-major" : "row-major");
    });
}

nb::int_ array_len(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return nb::int_(arr.shape()[0]); });
}

bool array_bool(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        using T = typename std::decay_t<decltype(arr)>::element_type;
        if (arr.size() != 1)
            throw nb::type_error("the truth value of an array with more than one element is ambiguous");
        return load<T>(arr.data()[0]) != T(0);
    });
}

/// The element of a one-element array (of any shape) as a Python scalar.
static nb::object only_element(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        using T = typename std::decay_t<decltype(arr)>::element_type;
        if (arr.size() != 1)
            throw nb::type_error("only arrays of one element can be converted to Python scalars");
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
            using T = typename std::decay_t<decltype(arr)>::element_type;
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
    std::size_t n = visit_array(a, [](const auto &arr) { return arr.size(); });
    return nb::make_iterator<nb::rv_policy::move>(this_module(), "morvane_array_iterator", FlatIter{&a, 0},
                                                  FlatIter{&a, n});
}

// ---- nested lists and printing -----------------------------------------------

/// Nested lists built bottom-up (innermost rows first, then grouped level by
/// level), so that any number of dimensions needs no native recursion.
template <class T>
static nb::object nested_list(const Array<T> &arr) {
    const Shape &shape = arr.shape();
    const std::size_t ndim = arr.ndim();
    const storage_t<T> *data = arr.data();
    const bool dense = arr.is_c_contiguous();

    auto element_offset = [&](std::size_t flat) {
        if (dense) return flat;
        std::size_t offset = 0;
        for (std::size_t k = ndim; k-- > 0;) {
            offset += (flat % shape[k]) * arr.strides()[k];
            flat /= shape[k];
        }
        return offset;
    };

    const std::size_t row = shape[ndim - 1];
    std::vector<nb::object> level;
    level.reserve(arr.size() / row);
    for (std::size_t start = 0; start < arr.size(); start += row) {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(row));
        if (!list) throw nb::python_error();
        level.push_back(nb::steal(list));
        for (std::size_t i = 0; i < row; ++i) {
            PyObject *item = element_to_python<T>(data[element_offset(start + i)]).release().ptr();
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
    }
    for (std::size_t k = ndim - 1; k-- > 0;) {
        const std::size_t group = shape[k];
        std::vector<nb::object> upper;
        upper.reserve(level.size() / group);
        for (std::size_t start = 0; start < level.size(); start += group) {
            PyObject *list = PyList_New(static_cast<Py_ssize_t>(group));
            if (!list) throw nb::python_error();
            upper.push_back(nb::steal(list));
            for (std::size_t i = 0; i < group; ++i)
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), level[start + i].release().ptr());
        }
        level = std::move(upper);
    }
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

nb::str array_repr(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) {
        std::string text = "array(" + nested_text(arr) + ", dtype=" + dtype_name(arr.dtype()) + ")";
        return nb::str(text.data(), text.size());
    });
}

// ---- buffer export --------------------------------------------------------------

static const char *buffer_format(DType code) {
    switch (code) {
        case kF32: return "f";
        case kF64: return "d";
        case kI32: return "i";
        case kI64: return "q";
        case kBool: return "?";
        default: return "";
    }
}

/// Fills `view` with the array's own memory. Runs as a raw CPython slot: it
/// reports failures through the Python error indicator and lets nothing throw.
static int array_getbuffer(PyObject *self, Py_buffer *view, int flags) {
    if (!view) {
        PyErr_SetString(PyExc_ValueError, "NULL view in getbuffer");
        return -1;
    }
    view->obj = nullptr;
    PyTypeObject *array_type = type_objects().array;
    if (!array_type || !PyType_IsSubtype(Py_TYPE(self), array_type) || !nb::inst_ready(self)) {
        PyErr_SetString(PyExc_TypeError, "not a morvane Array");
        return -1;
    }
    const MvnArray &a = *nb::inst_ptr<MvnArray>(self);
    if (a.valueless_by_exception()) {
        PyErr_SetString(PyExc_RuntimeError, "std::visit: variant is valueless");
        return -1;
    }
    return std::visit(
        [&](const auto &arr) -> int {
            if ((flags & PyBUF_C_CONTIGUOUS) == PyBUF_C_CONTIGUOUS && !arr.is_c_contiguous()) {
                PyErr_SetString(PyExc_BufferError, "morvane array is not C-contiguous");
                return -1;
            }
            if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !arr.is_f_contiguous()) {
                PyErr_SetString(PyExc_BufferError, "morvane array is not Fortran-contiguous");
                return -1;
            }
            const std::size_t ndim = arr.ndim();
            const std::size_t entries = ndim > 0 ? ndim : 1;
            const Py_ssize_t itemsize = static_cast<Py_ssize_t>(dtype_itemsize(arr.dtype()));
            const bool want_nd = (flags & PyBUF_ND) == PyBUF_ND;
            const bool want_strides = want_nd || (flags & PyBUF_STRIDES) == PyBUF_STRIDES;
            const bool implicit_1d = !want_nd && !want_strides && ndim == 1;

            Py_ssize_t *shape = nullptr, *strides = nullptr;
            const char *fmt = buffer_format(arr.dtype());
            char *format = static_cast<char *>(PyMem_Malloc(std::strlen(fmt) + 1));
            if (want_nd || implicit_1d) shape = static_cast<Py_ssize_t *>(PyMem_Malloc(entries * sizeof(Py_ssize_t)));
            if (want_strides) strides = static_cast<Py_ssize_t *>(PyMem_Malloc(entries * sizeof(Py_ssize_t)));
            if (!format || ((want_nd || implicit_1d) && !shape) || (want_strides && !strides)) {
                PyMem_Free(format);
                PyMem_Free(shape);
                PyMem_Free(strides);
                PyErr_NoMemory();
                return -1;
            }
            std::memcpy(format, fmt, std::strlen(fmt) + 1);
            for (std::size_t k = 0; k < ndim; ++k) {
                if (shape) shape[k] = static_cast<Py_ssize_t>(arr.shape()[k]);
                if (strides) strides[k] = static_cast<Py_ssize_t>(arr.strides()[k]) * itemsize;
            }
            view->buf = const_cast<void *>(static_cast<const void *>(arr.data()));
            view->len = static_cast<Py_ssize_t>(arr.size()) * itemsize;
            view->itemsize = itemsize;
            view->readonly = 0;
            view->ndim = (want_nd || implicit_1d) ? static_cast<int>(ndim) : 0;
            view->format = format;
            view->shape = shape;
            view->strides = strides;
            view->suboffsets = nullptr;
            view->internal = nullptr;
            view->obj = Py_NewRef(self);
            return 0;
        },
        static_cast<const ArrayVariant &>(a));
}

static void array_releasebuffer(PyObject *, Py_buffer *view) {
    PyMem_Free(view->shape);
    PyMem_Free(view->strides);
    PyMem_Free(view->format);
    view->shape = nullptr;
    view->strides = nullptr;
    view->format = nullptr;
}

void install_buffer_procedures(nb::handle array_type) {
    // nanobind creates heap types, whose buffer procedures live in the type object itself.
    auto *heap = reinterpret_cast<PyHeapTypeObject *>(array_type.ptr());
    heap->as_buffer.bf_getbuffer = array_getbuffer;
    heap->as_buffer.bf_releasebuffer = array_releasebuffer;
    heap->ht_type.tp_as_buffer = &heap->as_buffer;
    PyType_Modified(&heap->ht_type);
}

}  // namespace morvane::py
