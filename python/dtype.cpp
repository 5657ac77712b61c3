// The DType class, dtype arguments, and Array.dtype / Array.itemsize.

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

std::optional<DType> parse_dtype(nb::handle obj) {
    if (obj.is_none()) return std::nullopt;
    if (is_dtype(obj)) return nb::inst_ptr<MvnDType>(obj)->code;
    throw nb::type_error("dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_");
}

nb::object dtype_object(DType code) {
    switch (code) {
        case kF32:
        case kF64:
        case kI32:
        case kI64:
        case kBool: break;
        default: throw nb::type_error("unsupported dtype");
    }
    // The module attribute itself, so that `a.dtype is mvn.f64` holds.
    return nb::module_::import_("morvane._morvane_nb").attr(dtype_name(code));
}

nb::object array_dtype(const MvnArray &a) { return dtype_object(dtype_code(a)); }

nb::int_ array_itemsize(const MvnArray &a) { return nb::int_(dtype_itemsize(dtype_code(a))); }

}  // namespace morvane::py
