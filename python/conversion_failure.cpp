// The one message for a Python value that cannot become an element type.

#include <stdexcept>
#include <string>

#include "mvn_array.h"

namespace morvane::py {

namespace {

/// Ints longer than this are named by their size: their digits would swamp
/// the message, and past CPython's digit limit they cannot be printed at all.
constexpr long kMaxShownBits = 128;

/// Text of a type's own repr of `obj` (a subclass's __repr__ is not run).
std::string own_repr(PyTypeObject &type, PyObject *obj) {
    nb::str text = nb::steal<nb::str>(type.tp_repr(obj));
    if (!text.is_valid()) throw nb::python_error();
    return text.c_str();
}

/// The value as the message shows it: the number for bools, ints and floats,
/// the type for anything else (whose repr could run arbitrary code).
std::string value_text(PyObject *obj) {
    if (PyBool_Check(obj)) return obj == Py_True ? "True" : "False";
    if (PyLong_Check(obj)) {
        nb::object bits = nb::handle(reinterpret_cast<PyObject *>(&PyLong_Type)).attr("bit_length")(nb::handle(obj));
        const long n = nb::cast<long>(bits);
        if (n > kMaxShownBits) return "an int of " + std::to_string(n) + " bits";
        return own_repr(PyLong_Type, obj);
    }
    if (PyFloat_Check(obj)) return own_repr(PyFloat_Type, obj);
    return std::string("an object of type ") + Py_TYPE(obj)->tp_name;
}

}  // namespace

void conversion_failure(nb::handle value, const char *target) {
    throw std::runtime_error("cannot convert " + value_text(value.ptr()) + " to " + target);
}

}  // namespace morvane::py
