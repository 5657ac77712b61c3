// The export of an Array's memory through the buffer protocol: the raw
// CPython slots and their installation on the Array type.

#include "bindings.h"

namespace morvane::py {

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
            const Py_ssize_t itemsize = static_cast<Py_ssize_t>(dtype_itemsize(arr.dtype()));
            const bool want_nd = (flags & PyBUF_ND) == PyBUF_ND;
            const bool want_strides = want_nd || (flags & PyBUF_STRIDES) == PyBUF_STRIDES;
            const bool implicit_1d = !want_nd && !want_strides && ndim == 1;

            // The array's own entries when it has them; a view of an array
            // whose entries were made for another layout gets its own block,
            // which the release frees.
            static Py_ssize_t no_dimensions[2] = {0, 0};
            const Py_ssize_t *entries =
                ndim == 0 ? no_dimensions : a.export_layout.entries(arr.shape(), arr.strides(), itemsize);
            Py_ssize_t *own = nullptr;
            if (!entries) {
                own = static_cast<Py_ssize_t *>(PyMem_Malloc(2 * ndim * sizeof(Py_ssize_t)));
                if (!own) {
                    PyErr_NoMemory();
                    return -1;
                }
                ExportLayout::write(own, arr.shape(), arr.strides(), itemsize);
                entries = own;
            }
            using T = element_of<decltype(arr)>;
            view->buf = arr.size() ? const_cast<void *>(static_cast<const void *>(arr.data())) : no_elements();
            view->len = static_cast<Py_ssize_t>(arr.size()) * itemsize;
            view->itemsize = itemsize;
            view->readonly = 0;
            view->ndim = (want_nd || implicit_1d) ? static_cast<int>(ndim) : 0;
            // Consumers only read the format; the literals live for the whole process.
            view->format = const_cast<char *>(dtype_row<T>.buffer_format);
            view->shape = want_nd || implicit_1d ? const_cast<Py_ssize_t *>(entries) : nullptr;
            view->strides = want_strides ? const_cast<Py_ssize_t *>(entries) + ndim : nullptr;
            view->suboffsets = nullptr;
            view->internal = own;
            view->obj = Py_NewRef(self);
            return 0;
        },
        static_cast<const ArrayVariant &>(a));
}

static void array_releasebuffer(PyObject *, Py_buffer *view) {
    PyMem_Free(view->internal);
    view->internal = nullptr;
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
