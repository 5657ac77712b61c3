// The DType class, dtype arguments, and Array.dtype / Array.itemsize.

#include <string>
#include <string_view>

#include "bindings.h"

namespace morvane::py {

static bool is_dtype(nb::handle obj) {
    PyTypeObject *t = type_objects().dtype;
    return t && PyType_IsSubtype(Py_TYPE(obj.ptr()), t);
}

nb::object dtype_eq(const MvnDType &self, nb::object other) {
    if (!is_dtype(other)) return nb::not_implemented();
    return nb::bool_(self.code == nb::inst_ptr<MvnDType>(other)->code);
}

nb::object dtype_ne(const MvnDType &self, nb::object other) {
    if (!is_dtype(other)) return nb::not_implemented();
    return nb::bool_(self.code != nb::inst_ptr<MvnDType>(other)->code);
}

nb::int_ dtype_hash(const MvnDType &self) { return nb::int_(self.code); }

nb::str dtype_repr(const MvnDType &self) { return nb::str("dtype('{}')").format(dtype_name(self.code)); }

nb::str dtype_name_of(const MvnDType &self) { return nb::str(dtype_name(self.code)); }

namespace {

/// Compared without encoding the string, so that no string can fail otherwise.
std::optional<DType> dtype_from_string(nb::handle obj) {
    for (const DTypeRow &row : kDTypes)
        if (PyUnicode_CompareWithASCIIString(obj.ptr(), row.name) == 0 ||
            PyUnicode_CompareWithASCIIString(obj.ptr(), row.numpy_name) == 0)
            return row.code;
    return std::nullopt;
}

/// Python's own types name the element types of the Python scalars.
std::optional<DType> dtype_from_python_type(nb::handle obj) {
    if (obj.ptr() == reinterpret_cast<PyObject *>(&PyFloat_Type)) return row_for(NumberKind::Float).code;
    if (obj.ptr() == reinterpret_cast<PyObject *>(&PyLong_Type)) return row_for(NumberKind::Integer).code;
    if (obj.ptr() == reinterpret_cast<PyObject *>(&PyBool_Type)) return row_for(NumberKind::Bool).code;
    return std::nullopt;
}

/// A NumPy dtype equal to one of the element types (so native byte order, no fields),
/// or a NumPy scalar type whose dtype is (np.float32, np.bool_, np.longlong).
std::optional<DType> dtype_from_numpy(nb::handle obj) {
    nb::object numpy = imported_numpy();
    if (!numpy.is_valid()) return std::nullopt;
    nb::object dtype_type = numpy.attr("dtype");
    nb::object dtype;
    if (nb::isinstance(obj, dtype_type)) {
        dtype = nb::borrow(obj);
    } else {
        nb::object generic = numpy.attr("generic");
        if (!PyType_Check(obj.ptr()) || !PyType_Check(generic.ptr()) ||
            !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(obj.ptr()),
                              reinterpret_cast<PyTypeObject *>(generic.ptr())))
            return std::nullopt;
        // Abstract scalar types (np.floating, np.generic) have no dtype.
        PyObject *converted = PyObject_CallOneArg(dtype_type.ptr(), obj.ptr());
        if (!converted) {
            PyErr_Clear();
            return std::nullopt;
        }
        dtype = nb::steal(converted);
    }
    for (const DTypeRow &row : kDTypes)
        if (dtype.equal(dtype_type(row.numpy_name))) return row.code;
    return std::nullopt;
}

/// "dtype must be one of mvn.f32, ...": the names the package offers, where
/// a type named like a Python builtin is offered with a trailing underscore
/// (`mvn.bool_`), since the builtin itself stays what Python users expect.
const std::string &bad_dtype_message() {
    static const std::string message = [] {
        std::string text = "dtype must be one of ";
        for (const DTypeRow &row : kDTypes) {
            if (&row != &kDTypes.front()) text += ", ";
            text += std::string("mvn.") + row.name + (std::string_view(row.name) == "bool" ? "_" : "");
        }
        return text;
    }();
    return message;
}

}  // namespace

std::optional<DType> parse_dtype(nb::handle obj) {
    if (obj.is_none()) return std::nullopt;
    if (is_dtype(obj)) return nb::inst_ptr<MvnDType>(obj)->code;
    std::optional<DType> code = PyUnicode_Check(obj.ptr()) ? dtype_from_string(obj)
                                : PyType_Check(obj.ptr())  ? dtype_from_python_type(obj)
                                                           : std::nullopt;
    if (!code && !PyUnicode_Check(obj.ptr())) code = dtype_from_numpy(obj);
    if (code) return code;
    throw nb::type_error(bad_dtype_message().c_str());
}

nb::object dtype_object(DType code) {
    if (!find_dtype(code)) throw nb::type_error("unsupported dtype");
    // The module attribute itself, so that `a.dtype is mvn.f64` holds.
    return nb::module_::import_("morvane._morvane_nb").attr(dtype_name(code));
}

nb::object array_dtype(const MvnArray &a) { return dtype_object(dtype_code(a)); }

nb::int_ array_itemsize(const MvnArray &a) { return nb::int_(dtype_itemsize(dtype_code(a))); }

}  // namespace morvane::py
