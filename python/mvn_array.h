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
#include "morvane/array.h"
#include "morvane/convert.h"

namespace morvane::py {

namespace nb = nanobind;

using ArrayVariant = std::variant<Array<float>, Array<double>, Array<std::int32_t>, Array<std::int64_t>, Array<bool>>;

/// The value behind a Python Array: one of the five typed arrays.
struct MvnArray : ArrayVariant {
    using ArrayVariant::ArrayVariant;
    using ArrayVariant::operator=;

    /// What the buffer export points its views at (buffer_export.cpp).
    mutable ExportLayout export_layout;
};

/// Calls f with the typed array held by `a` (the single switch on the element type).
template <class A, class F>
decltype(auto) visit_array(A &&a, F &&f) {
    using V = std::conditional_t<std::is_const_v<std::remove_reference_t<A>>, const ArrayVariant &, ArrayVariant &>;
    return std::visit(std::forward<F>(f), static_cast<V>(a));
}

/// Calls f(std::type_identity<T>{}) for the element type named by `code`.
template <class F>
decltype(auto) dispatch_dtype(DType code, F &&f) {
    switch (code) {
        case kF32: return f(std::type_identity<float>{});
        case kF64: return f(std::type_identity<double>{});
        case kI32: return f(std::type_identity<std::int32_t>{});
        case kI64: return f(std::type_identity<std::int64_t>{});
        case kBool: return f(std::type_identity<bool>{});
        default: throw nb::type_error("unsupported dtype");
    }
}

/// DType code held by an array.
inline DType dtype_code(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return arr.dtype(); });
}

/// Element type of a typed array or sparse matrix (as held by a visit).
template <class A>
using element_of = typename std::decay_t<A>::element_type;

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

/// Python int (or object with __index__) as a signed 64-bit value; anything
/// else, or an int out of that range, is a conversion failure to `target`.
/// An error raised by the object's own __index__ is passed on unchanged.
inline std::int64_t read_int64(nb::handle obj, const char *target = "i64") {
    nb::object index = nb::borrow(obj);
    if (!PyLong_Check(obj.ptr())) {
        if (PyFloat_Check(obj.ptr()) || !PyIndex_Check(obj.ptr())) conversion_failure(obj, target);
        index = nb::steal(PyNumber_Index(obj.ptr()));
        if (!index.is_valid()) throw nb::python_error();
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow) conversion_failure(index, target);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

/// Python number as a double (nanobind's converting float caster); an int too
/// large for a double is a conversion failure to `target`.
inline double read_double(nb::handle obj, const char *target = "f64") {
    double v = 0;
    if (!nb::try_cast(obj, v)) conversion_failure(obj, target);
    return v;
}

/// Exactly True or False as a stored bool byte; any other object (0 and 1
/// included) is a conversion failure.
inline std::uint8_t read_exact_bool(nb::handle obj) {
    if (obj.ptr() == Py_True) return 1;
    if (obj.ptr() == Py_False) return 0;
    conversion_failure(obj, "bool");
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
