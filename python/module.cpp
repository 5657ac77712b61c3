// The extension module: initialisation and the whole Python interface, in
// registration order. Each entry names a function of a topical file.

#include "bindings.h"

namespace morvane::py {

TypeObjects &type_objects() {
    static TypeObjects objects;
    return objects;
}

static PyObject *module_object = nullptr;
nb::handle this_module() { return module_object; }

/// A positional parameter passed through as it is, None included.
static constexpr auto any_object() { return nb::arg().none(); }

/// CsrMatrix and CscMatrix have the same members; only the names of the
/// pointer and index properties differ.
template <class H>
static void define_sparse_class(nb::module_ &m, const char *name, const char *pointers, const char *indices) {
    using S = SparseClass<H>;
    using P = SparsePickling<H>;
    nb::class_<H>(m, name)
        .def("__init__", &S::init, nb::arg("data").none(), nb::arg("dtype") = nb::none())
        .def_static("from_coo", &S::from_coo, nb::arg("rows"), nb::arg("cols"), nb::arg("row_ind").none(),
                    nb::arg("col_ind").none(), nb::arg("values").none(), nb::arg("drop_zeros") = true)
        .def_prop_ro("dtype", &S::dtype)
        .def_prop_ro("shape", &S::shape)
        .def_prop_ro("rows", &S::rows)
        .def_prop_ro("cols", &S::cols)
        .def_prop_ro("nnz", &S::nnz)
        .def_prop_ro(pointers, &S::pointers)
        .def_prop_ro(indices, &S::indices)
        .def_prop_ro("values", &S::values)
        .def_prop_ro("T", &S::transpose)
        .def("to_dense", &S::to_dense)
        .def("to_csr", &S::to_csr)
        .def("to_csc", &S::to_csc)
        .def("at", &S::at)
        .def("solve", &S::solve, nb::arg("b").none(), nb::kw_only(), nb::arg("rtol") = cg_default_rtol,
             nb::arg("maxiter") = cg_default_max_iter)
        .def("__matmul__", &S::matmul, any_object())
        .def("__rmatmul__", &S::rmatmul, any_object())
        .def_prop_ro_static("__array_ufunc__", &S::array_ufunc)
        .def("__reduce__", &P::reduce)
        .def("__copy__", &P::copy)
        .def("__deepcopy__", &P::deepcopy, nb::arg("memo").none())
        .def("__repr__", &S::repr);
}

static void define_module(nb::module_ &m) {
    m.doc() =
        "Morvane - a scientific computing runtime with a zero-NumPy Python API "
        "(interoperates via the PEP 3118 buffer protocol).";
    m.attr("__version__") = MORVANE_VERSION;

    nb::class_<MvnDType>(m, "DType")
        .def("__eq__", &dtype_eq, any_object())
        .def("__ne__", &dtype_ne, any_object())
        .def("__hash__", &dtype_hash)
        .def("__reduce__", &dtype_reduce)
        .def("__repr__", &dtype_repr)
        .def_prop_ro("name", &dtype_name_of);

    ArrayClass(m, "Array")
        .def_prop_ro("dtype", &array_dtype)
        .def_prop_ro("shape", &array_shape)
        .def_prop_ro("strides", &array_strides)
        .def_prop_ro("ndim", &array_ndim)
        .def_prop_ro("size", &array_size)
        .def_prop_ro("itemsize", &array_itemsize)
        .def_prop_ro("layout", &array_layout)
        .def_prop_ro("T", &array_T)
        .def("__len__", &array_len)
        .def("__bool__", &array_bool)
        .def("__int__", &array_int)
        .def("__float__", &array_float)
        .def("__iter__", &array_iter, nb::keep_alive<0, 1>())
        .def("__getitem__", &array_getitem, any_object())
        .def("__setitem__", &array_setitem, any_object(), any_object())
        .def("__repr__", &array_repr)
        .def("__str__", &array_repr)
        .def("copy", &array_copy)
        .def("__reduce_ex__", &array_reduce_ex, nb::arg("protocol"))
        .def("__copy__", &array_copy)
        .def("__deepcopy__", &array_deepcopy, nb::arg("memo").none())
        .def("astype", &array_astype, nb::arg("dtype").none())
        .def("reshape", &array_reshape, nb::arg("shape").none())
        .def("transpose", &array_transpose)
        .def("tolist", &array_tolist)
        // The memory lent to NumPy (the array protocol, and to_numpy for the
        // libraries that unpack array-likes with it, as matplotlib does) and
        // to DLPack consumers.
        .def("__array__", &array_to_numpy, nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none())
        .def("to_numpy", &array_to_numpy, nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none())
        .def("__dlpack__", &array_dlpack, nb::kw_only(), nb::arg("stream") = nb::none(),
             nb::arg("max_version") = nb::none(), nb::arg("dl_device") = nb::none(), nb::arg("copy") = nb::none())
        .def("__dlpack_device__", &array_dlpack_device)
        .def("sum", &array_sum)
        .def("sum", &array_sum_axis, nb::arg("axis"))
        .def("min", &array_min)
        .def("min", &array_min_axis, nb::arg("axis"))
        .def("max", &array_max)
        .def("max", &array_max_axis, nb::arg("axis"))
        .def("mean", &array_mean)
        .def("mean", &array_mean_axis, nb::arg("axis"))
        .def("__add__", &array_add, any_object())
        .def("__radd__", &array_add, any_object())
        .def("__sub__", &array_sub, any_object())
        .def("__rsub__", &array_rsub, any_object())
        .def("__mul__", &array_mul, any_object())
        .def("__rmul__", &array_mul, any_object())
        .def("__truediv__", &array_truediv, any_object())
        .def("__rtruediv__", &array_rtruediv, any_object())
        .def("__neg__", &array_neg)
        .def("__eq__", &array_eq, any_object())
        .def("__ne__", &array_ne, any_object())
        .def("__matmul__", &array_matmul, any_object())
        .def("__rmatmul__", &array_rmatmul, any_object());

    define_sparse_class<MvnCsr>(m, "CsrMatrix", "row_ptr", "col_ind");
    define_sparse_class<MvnCsc>(m, "CscMatrix", "col_ptr", "row_ind");

    m.attr("f32") = MvnDType{kF32};
    m.attr("f64") = MvnDType{kF64};
    m.attr("i32") = MvnDType{kI32};
    m.attr("i64") = MvnDType{kI64};
    m.attr("bool") = MvnDType{kBool};

    m.def("array", &array, nb::arg("data").none(), nb::arg("dtype") = nb::none());
    m.def("asarray", &asarray, nb::arg("data").none(), nb::arg("dtype") = nb::none());
    m.def("from_dlpack", &from_dlpack, nb::arg("x").none());
    m.def("zeros", &zeros, nb::arg("shape").none(), nb::arg("dtype") = nb::none());
    m.def("ones", &ones, nb::arg("shape").none(), nb::arg("dtype") = nb::none());
    m.def("empty", &zeros, nb::arg("shape").none(), nb::arg("dtype") = nb::none());
    m.def("full", &full, nb::arg("shape").none(), nb::arg("fill_value").none(), nb::arg("dtype") = nb::none());
    m.def("arange", &arange, nb::arg("start").none(), nb::arg("stop") = nb::none(), nb::arg("step") = nb::none());
    m.def("matmul", &matmul, nb::arg("A").none(), nb::arg("B").none());
    m.def("matvec", &matvec, nb::arg("A").none(), nb::arg("x").none());
    m.def("dot", &dot, nb::arg("a").none(), nb::arg("b").none());
    m.def("norm", &norm, nb::arg("a"), nb::arg("p") = 2);
    m.def("diagonal", &diagonal, nb::arg("A"));
    m.def("diag", &diag, nb::arg("d"));
    m.def("lu", &lu, nb::arg("A"));
    m.def("solve", &solve, nb::arg("A").none(), nb::arg("b").none());
    m.def("inv", &inverse, nb::arg("A"));
    m.def("inverse", &inverse, nb::arg("A"));
    m.def("det", &det, nb::arg("A"));
    m.def("determinant", &det, nb::arg("A"));
    m.def("rank", &rank, nb::arg("A"), nb::arg("tol") = 1e-09);
    m.def("qr", &qr, nb::arg("A"));
    m.def("cholesky", &cholesky, nb::arg("A"));
    m.def("eig", &eig, nb::arg("A"));
    m.def("svd", &svd, nb::arg("A"));

    m.def("cg_solve", &cg_solve, nb::arg("A"), nb::arg("b").none(), nb::kw_only(), nb::arg("rtol") = cg_default_rtol,
          nb::arg("maxiter") = cg_default_max_iter);

    m.def("set_num_threads", &set_num_threads, nb::arg("n").none());
    m.def("get_num_threads", &get_num_threads);

    // The checked rebuilds that unpickling reaches through the package's functions of the same names.
    m.def("_rebuild_array", &rebuild_array, any_object(), any_object(), any_object(), any_object());
    m.def("_rebuild_csr", &SparsePickling<MvnCsr>::rebuild, any_object(), any_object(), any_object(), any_object(),
          any_object(), any_object());
    m.def("_rebuild_csc", &SparsePickling<MvnCsc>::rebuild, any_object(), any_object(), any_object(), any_object(),
          any_object(), any_object());

    module_object = m.ptr();
    TypeObjects &types = type_objects();
    types.array = reinterpret_cast<PyTypeObject *>(nb::type<MvnArray>().ptr());
    types.dtype = reinterpret_cast<PyTypeObject *>(nb::type<MvnDType>().ptr());
    types.csr = reinterpret_cast<PyTypeObject *>(nb::type<MvnCsr>().ptr());
    types.csc = reinterpret_cast<PyTypeObject *>(nb::type<MvnCsc>().ptr());
    install_buffer_procedures(nb::type<MvnArray>());
}

}  // namespace morvane::py

NB_MODULE(_morvane_nb, m) { morvane::py::define_module(m); }
