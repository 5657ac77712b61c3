// Array.__array__ and Array.to_numpy: the array as a NumPy ndarray.
//
// NumPy is imported inside the call, so that importing morvane never loads
// it. The ndarray is made from a memoryview of the array (the buffer export),
// so it shares the array's memory and holds the array alive through the view;
// numpy.asarray then applies NumPy 2's copy semantics: copy=None shares unless
// the dtype asks for a conversion, copy=False shares or raises ValueError,
// copy=True always returns a new ndarray.

#include "bindings.h"

namespace morvane::py {

nb::object array_to_numpy(nb::pointer_and_handle<MvnArray> self, nb::object dtype, nb::object copy) {
    nb::module_ numpy = nb::module_::import_("numpy");
    PyObject *view = PyMemoryView_FromObject(self.h.ptr());
    if (!view) throw nb::python_error();
    return numpy.attr("asarray")(nb::steal(view), nb::arg("dtype") = dtype, nb::arg("copy") = copy);
}

}  // namespace morvane::py
