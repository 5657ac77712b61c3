#pragma once
// The dynamic array held by every Python Array, its one dispatch, and the
// conversions of single elements between Python and native values.

#include <nanobind/nanobind.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "export_layout.h"
#include "morvane/any_array.h"
#include "morvane/convert.h"

namespace morvane::py {

namespace nb = nanobind;

using ArrayVariant = AnyArray;

/// The value behind a Python Array: one of the typed arrays.
struct MvnArray : AnyArray {
    using AnyArray::AnyArray;
    using AnyArray::operator=;

    /// What the buffer export points its views at (buffer_export.cpp).
    mutable ExportLayout export_layout;
};

/// A native scalar as a new Python scalar: bool as bool, floating types as
/// float, integers as int.
template <class V>
nb::object scalar_to_python(V v) {
    PyObject *o;
    if constexpr (std::is_same_v<V, bool>) o = Py_NewRef(v ? Py_True : Py_False);
    else if constexpr (std::is_floating_point_v<V>) o = PyFloat_FromDouble(static_cast<double>(v));
    else if constexpr (std::is_unsigned_v<V>) o = PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
    else o = PyLong_FromLongLong(static_cast<long long>(v));
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

/// A stored element of an Array<T> as a new Python scalar (float, int or bool).
template <class T>
nb::object element_to_python(storage_t<T> v) {
    return scalar_to_python(load<T>(v));
}

/// Kind of a Python scalar, decided by its type alone.
enum class ScalarKind { None, Bool, Int, Float };

/// The kind of a scalar argument: Python's bool, int and float (and their
/// subclasses); NumPy's bool, integer and floating scalars; and any other
/// object with __index__, which counts as an int. Buffer exporters other than
/// NumPy's scalars are arrays, never scalars, even when they have __index__
/// (a NumPy array does): an operator then leaves them to their own type.
ScalarKind scalar_kind(nb::handle obj);

/// The scalar `obj` of kind `kind` (not None) as Python's own bool, int or
/// float: Python scalars as they are, a NumPy bool as True or False, an
/// integer as what its __index__ returns (its error passed on unchanged), a
/// NumPy floating scalar as float(obj). Every reader below then treats it as
/// the Python scalar it equals.
nb::object python_scalar(nb::handle obj, ScalarKind kind);

/// The numpy module when it is already imported, else an invalid object.
/// Morvane never imports it: no NumPy object can exist before it is.
nb::object imported_numpy();

/// Reports a Python value that cannot become the named element type (RuntimeError
/// "cannot convert 2.7 to i64"): the message shows the value and the target.
[[noreturn]] void conversion_failure(nb::handle value, const char *target);

/// A Python int as a signed 64-bit value; an int beyond that range is a
/// conversion failure to `target`.
inline std::int64_t int64_of_int(nb::handle pyint, const char *target) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(pyint.ptr(), &overflow);
    if (overflow) conversion_failure(pyint, target);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

/// `obj` as Python's own int when it is an integer: an int (bools included),
/// or what the __index__ of an integer object returns (an error raised by that
/// __index__ passed on unchanged). Invalid for anything else: floats, strings,
/// arrays.
nb::object int_of(nb::handle obj);

/// An int argument (a shape, an axis, an index, a count) as Python's own int;
/// any other object raises TypeError `not_an_int`.
nb::object int_argument(nb::handle obj, const char *not_an_int);

/// An int argument as a signed 64-bit value; an int beyond that range is a
/// conversion failure to i64, as everywhere an int is read.
inline std::int64_t int64_argument(nb::handle obj, const char *not_an_int) {
    return int64_of_int(int_argument(obj, not_an_int), "i64");
}

/// Python int (or integer object) as a signed 64-bit value; anything else, or
/// an int out of that range, is a conversion failure to `target`.
inline std::int64_t read_int64(nb::handle obj, const char *target = "i64") {
    if (PyLong_Check(obj.ptr())) return int64_of_int(obj, target);
    nb::object index = int_of(obj);
    if (!index.is_valid()) conversion_failure(obj, target);
    return int64_of_int(index, target);
}

/// Python number as a double; an int too large for a double is a conversion
/// failure to `target`.
inline double read_double(nb::handle obj, const char *target = "f64") {
    double v = 0;
    if (!nb::try_cast(obj, v)) conversion_failure(obj, target);
    return v;
}

/// A float that must hold an integer: non-integral values and NaN raise a
/// TypeError with `non_integral`; integral values beyond 64 bits have no
/// integer to become and raise OverflowError.
inline std::int64_t integral_int64(double v, const char *non_integral) {
    if (std::isnan(v) || std::trunc(v) != v) throw nb::type_error(non_integral);
    if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
        throw std::overflow_error("integral value out of the 64-bit integer range");
    return static_cast<std::int64_t>(v);
}

/// How a Python float becomes an element of an integer type, the one point on
/// which the places that store Python numbers differ.
struct FloatToInteger {
    /// The TypeError for a float with a fraction or NaN, which must hold an
    /// integer; null when floats are refused whatever their value (a
    /// conversion failure, as for any other value the type cannot take).
    const char *non_integral;
};

/// The one conversion of a Python number into an element: `value` is
/// Python's own bool, int or float (as python_scalar gives it), the result
/// the stored form of an element of type T.
///  - bool: exactly True or False; any other value, 0 and 1 included, is a
///    conversion failure.
///  - f32, f64: the number as a double, narrowed for f32; an int too large for
///    a double is a conversion failure.
///  - i32, i64: an int or bool as a 64-bit integer (0 or 1 for bools; beyond
///    64 bits a conversion failure), of which i32 keeps the low 32 bits; a
///    float as `floats` says (an integral float beyond 64 bits: OverflowError).
template <class T>
storage_t<T> scalar_element(nb::handle value, FloatToInteger floats) {
    PyObject *o = value.ptr();
    constexpr const char *target = dtype_row<T>.name;
    if constexpr (std::is_same_v<T, bool>) {
        if (o == Py_True) return 1;
        if (o == Py_False) return 0;
        conversion_failure(value, target);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (PyFloat_Check(o)) return static_cast<T>(PyFloat_AS_DOUBLE(o));
        const double v = PyLong_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            conversion_failure(value, target);
        }
        return static_cast<T>(v);
    } else {
        if (PyFloat_Check(o)) {
            if (!floats.non_integral) conversion_failure(value, target);
            return static_cast<T>(integral_int64(PyFloat_AS_DOUBLE(o), floats.non_integral));
        }
        return static_cast<T>(int64_of_int(value, target));
    }
}

/// Cached type objects, set once at the end of module initialisation.
struct TypeObjects {
    PyTypeObject *array = nullptr;
    PyTypeObject *dtype = nullptr;
    PyTypeObject *csr = nullptr;
    PyTypeObject *csc = nullptr;
};
TypeObjects &type_objects();

/// True for an Array instance that holds an array. One made by Array.__new__
/// alone holds none and must not be read; it is treated as any other object.
inline bool is_array(nb::handle obj) {
    PyTypeObject *t = type_objects().array;
    return t && PyType_IsSubtype(Py_TYPE(obj.ptr()), t) && nb::inst_ready(obj);
}

}  // namespace morvane::py
