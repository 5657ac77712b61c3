// What counts as a scalar argument, and its value as Python's own scalar; the
// int arguments read through it.

#include <stdexcept>

#include "mvn_array.h"

namespace morvane::py {

nb::object imported_numpy() {
    PyObject *numpy = PyImport_GetModule(nb::str("numpy").ptr());
    if (!numpy && PyErr_Occurred()) throw nb::python_error();
    return nb::steal(numpy);
}

namespace {

/// True when `obj` is an instance of numpy.<name>. A NumPy still being
/// imported may lack the attribute: then nothing is an instance of it yet.
bool is_numpy_instance(nb::handle numpy, const char *name, nb::handle obj) {
    PyObject *type = PyObject_GetAttrString(numpy.ptr(), name);
    if (!type) {
        PyErr_Clear();
        return false;
    }
    nb::object owned = nb::steal(type);
    return PyType_Check(type) && PyType_IsSubtype(Py_TYPE(obj.ptr()), reinterpret_cast<PyTypeObject *>(type));
}

/// The kind of a NumPy scalar; None for any other buffer exporter.
ScalarKind numpy_scalar_kind(nb::handle obj) {
    nb::object numpy = imported_numpy();
    if (!numpy.is_valid()) return ScalarKind::None;
    if (is_numpy_instance(numpy, "bool_", obj)) return ScalarKind::Bool;
    if (is_numpy_instance(numpy, "integer", obj)) return ScalarKind::Int;
    if (is_numpy_instance(numpy, "floating", obj)) return ScalarKind::Float;
    return ScalarKind::None;
}

}  // namespace

ScalarKind scalar_kind(nb::handle obj) {
    PyObject *o = obj.ptr();
    if (Py_IS_TYPE(o, &PyBool_Type)) return ScalarKind::Bool;
    if (PyLong_Check(o)) return ScalarKind::Int;
    if (PyFloat_Check(o)) return ScalarKind::Float;
    // NumPy's scalars export buffers; so do its arrays, whose __index__ must
    // not make them ints. Only exporters pay for the look-up of NumPy's types.
    if (PyObject_CheckBuffer(o)) return numpy_scalar_kind(obj);
    if (PyIndex_Check(o)) return ScalarKind::Int;
    return ScalarKind::None;
}

nb::object int_of(nb::handle obj) {
    if (PyLong_Check(obj.ptr())) return nb::borrow(obj);
    if (scalar_kind(obj) != ScalarKind::Int) return nb::object();
    return python_scalar(obj, ScalarKind::Int);
}

nb::object int_argument(nb::handle obj, const char *not_an_int) {
    nb::object value = int_of(obj);
    if (!value.is_valid()) throw nb::type_error(not_an_int);
    return value;
}

nb::object python_scalar(nb::handle obj, ScalarKind kind) {
    PyObject *o = obj.ptr();
    PyObject *plain = nullptr;
    switch (kind) {
        case ScalarKind::Bool: {
            if (PyBool_Check(o)) return nb::borrow(obj);
            const int truth = PyObject_IsTrue(o);
            if (truth < 0) throw nb::python_error();
            return nb::borrow(truth ? Py_True : Py_False);
        }
        case ScalarKind::Int:
            if (PyLong_Check(o)) return nb::borrow(obj);
            plain = PyNumber_Index(o);
            break;
        case ScalarKind::Float:
            if (PyFloat_Check(o)) return nb::borrow(obj);
            plain = PyNumber_Float(o);
            break;
        case ScalarKind::None: throw std::logic_error("python_scalar: not a scalar");
    }
    if (!plain) throw nb::python_error();
    return nb::steal(plain);
}

}  // namespace morvane::py
