// The extension module: initialisation and the whole Python interface, in
// registration order. Each entry names a function of a topical file.

#include <exception>
#include <new>

#include "bindings.h"
#include "docstrings.h"

namespace morvane::py {

// Builds the Python module when the extension is imported and holds the shared handles that other
// binding code reads. NB_MODULE passes the new module to define_module, which installs the
// memory-error translator and then registers the classes, the dtype constants and the free
// functions. Both sparse classes come from one template, fed with the strings in which they
// differ. The module pointer and the cached type objects are filled in only at the end; until then
// is_array, is_csr_matrix and is_csc_matrix answer false for every object.
TypeObjects &type_objects() {
    // A function-local static is created on the first call, so callers in other source files do
    // not depend on the order in which globals are initialised. Everyone gets the same object by
    // reference, which is how the pointers written by define_module become visible to them.
    static TypeObjects objects;
    return objects;
}

// A borrowed pointer: no reference is taken when define_module sets it, so it is valid only while
// Python keeps the module alive.
static PyObject *module_object = nullptr;
// Gives a null handle until define_module has stored the pointer near its end, so code that runs
// during registration must use the module it was passed instead.
nb::handle this_module() { return module_object; }

/// A positional parameter passed through as it is, None included.
static constexpr auto any_object() { return nb::arg().none(); }

/// CsrMatrix and CscMatrix have the same members; only the names of the
/// pointer and index properties differ.
/// What differs between the two sparse classes: names, the signatures that
/// name the class itself, and the texts about their own storage.
struct SparseNames {
    // Both uses fill this struct by position, and every field is a const char *, so swapping two
    // strings still compiles and shows up only as a wrong name or text in Python. A new field has
    // to be added at the same place in both initialisers.
    const char *name, *doc;
    const char *pointers, *pointers_sig, *pointers_doc;
    const char *indices, *indices_sig, *indices_doc;
    const char *from_coo_sig, *transpose_sig, *transpose_doc, *copy_sig, *deepcopy_sig;
};

// Registers one sparse class for the holder H, either MvnCsr or MvnCsc. Behaviour comes from
// SparseClass<H>, and pickling and copying from SparsePickling<H>; the strings in n change only
// what Python shows. A member added here therefore appears on both classes and needs a definition
// that works for both holders.
template <class H>
static void define_sparse_class(nb::module_ &m, const SparseNames &n) {
    using S = SparseClass<H>;
    using P = SparsePickling<H>;
    // The constructor is bound as a plain __init__ function that fills storage Python has already
    // allocated. An object made by __new__ alone never gets that far, which is why is_csr_matrix
    // and is_csc_matrix also test nb::inst_ready. The signature strings are shown as written and
    // not checked against the C++ defaults, so the 1e-08 and 1000 in solve must be kept in step
    // with cg_default_rtol and cg_default_max_iter by hand.
    nb::class_<H>(m, n.name, n.doc)
        .def("__init__", &S::init, nb::arg("data").none(), nb::arg("dtype") = nb::none(),
             nb::sig("def __init__(self, data: ArrayLike, dtype: DTypeLike | None = None) -> None"), doc::sparse_init)
        .def_static("from_coo", &S::from_coo, nb::arg("rows").none(), nb::arg("cols").none(), nb::arg("row_ind").none(),
                    nb::arg("col_ind").none(), nb::arg("values").none(), nb::arg("drop_zeros") = true,
                    nb::sig(n.from_coo_sig), doc::sparse_from_coo)
        .def_prop_ro("dtype", &S::dtype, nb::for_getter(nb::sig("def dtype(self) -> DType")), doc::sparse_dtype)
        .def_prop_ro("shape", &S::shape, nb::for_getter(nb::sig("def shape(self) -> tuple[int, int]")),
                     doc::sparse_shape)
        .def_prop_ro("rows", &S::rows, doc::sparse_rows)
        .def_prop_ro("cols", &S::cols, doc::sparse_cols)
        .def_prop_ro("nnz", &S::nnz, doc::sparse_nnz)
        .def_prop_ro(n.pointers, &S::pointers, nb::for_getter(nb::sig(n.pointers_sig)), n.pointers_doc)
        .def_prop_ro(n.indices, &S::indices, nb::for_getter(nb::sig(n.indices_sig)), n.indices_doc)
        .def_prop_ro("values", &S::values, nb::for_getter(nb::sig("def values(self) -> Array")), doc::sparse_values)
        .def_prop_ro("T", &S::transpose, nb::for_getter(nb::sig(n.transpose_sig)), n.transpose_doc)
        .def("to_dense", &S::to_dense, nb::sig("def to_dense(self) -> Array"), doc::sparse_to_dense)
        .def("to_csr", &S::to_csr, nb::sig("def to_csr(self) -> CsrMatrix"), doc::sparse_to_csr)
        .def("to_csc", &S::to_csc, nb::sig("def to_csc(self) -> CscMatrix"), doc::sparse_to_csc)
        .def("at", &S::at, any_object(), any_object(),
             nb::sig("def at(self, i: SupportsIndex, j: SupportsIndex, /) -> int | float"), doc::sparse_at)
        .def("solve", &S::solve, nb::arg("b").none(), nb::kw_only(), nb::arg("rtol") = cg_default_rtol,
             nb::arg("maxiter").none() = cg_default_max_iter,
             nb::sig("def solve(self, b: ArrayLike, *, rtol: float = 1e-08, maxiter: SupportsIndex = 1000) -> Array"),
             doc::sparse_solve)
        .def("__matmul__", &S::matmul, any_object(),
             nb::sig("def __matmul__(self, other: ArrayLike | CsrMatrix | CscMatrix, /) -> Any"), doc::sparse_matmul)
        .def("__rmatmul__", &S::rmatmul, any_object(), nb::sig("def __rmatmul__(self, other: ArrayLike, /) -> Array"),
             doc::sparse_rmatmul)
        .def_prop_ro_static("__array_ufunc__", &S::array_ufunc, doc::sparse_array_ufunc)
        .def("__reduce__", &P::reduce, nb::sig("def __reduce__(self) -> tuple[Any, ...]"), doc::sparse_reduce)
        .def("__copy__", &P::copy, nb::sig(n.copy_sig), doc::sparse_copy)
        .def("__deepcopy__", &P::deepcopy, nb::arg("memo").none(), nb::sig(n.deepcopy_sig), doc::sparse_deepcopy)
        .def("__repr__", &S::repr, doc::sparse_repr);
}

/// A std::bad_alloc that says no more than that (from scratch space, say) is
/// still a MemoryError in words; the storage of arrays and matrices reports
/// its own failures, which name what could not be allocated.
static void translate_bad_alloc(const std::exception_ptr &p, void *) {
    // Rethrowing is the way to recover the type of the stored exception. One that matches no
    // handler below leaves this function again, and nanobind then tries the next translator, so
    // unrelated errors keep their usual Python type.
    try {
        std::rethrow_exception(p);
    } catch (const OutOfMemory &e) {
        // Handlers are tried from top to bottom, so the specific ones have to stay above
        // std::bad_alloc; a handler for a base class placed first would take their exceptions and
        // lose the detailed message.
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const BlockRefused &e) {
        // The joined string is a temporary that lives until the end of this statement. That is
        // long enough, because PyErr_SetString makes its own Python string from the characters.
        PyErr_SetString(PyExc_MemoryError, ("not enough memory for " + detail::byte_size_text(e.bytes())).c_str());
    } catch (const std::bad_alloc &) {
        PyErr_SetString(PyExc_MemoryError, "not enough memory");
    }
}

// The order matters in places: a class must be registered before a value of it is stored on the
// module or its type object is looked up.
static void define_module(nb::module_ &m) {
    // nanobind asks the most recently registered translator first, so this one is consulted before
    // the built-in handling of std::bad_alloc, which would report only what().
    nb::register_exception_translator(&translate_bad_alloc);
    m.doc() = doc::module_doc;
    m.attr("__version__") = MORVANE_VERSION;

    // any_object() lets None through to the comparison functions. Without it nanobind would refuse
    // None while matching arguments, and dtype == None would raise TypeError instead of being
    // answered by dtype_eq.
    nb::class_<MvnDType>(m, "DType", doc::dtype_class)
        .def("__eq__", &dtype_eq, any_object(), nb::sig("def __eq__(self, other: object, /) -> builtins.bool"),
             doc::dtype_eq)
        .def("__ne__", &dtype_ne, any_object(), nb::sig("def __ne__(self, other: object, /) -> builtins.bool"),
             doc::dtype_ne)
        .def("__hash__", &dtype_hash, doc::dtype_hash)
        .def("__reduce__", &dtype_reduce, doc::dtype_reduce)
        .def("__repr__", &dtype_repr, doc::dtype_repr)
        .def_prop_ro("name", &dtype_name_of, doc::dtype_name);

    // Kept in a named variable, unlike the other classes, because the helpers called further down
    // go on adding members to the same class object.
    ArrayClass array_class(m, "Array", doc::array_class);
    // Several names share one function: __str__ is array_repr, __copy__ is copy, and __array__ is
    // to_numpy, so a change to one changes its twin. The keep_alive<0, 1> on __iter__ ties the
    // array (argument 1) to the returned iterator (0); without it, iterating over a temporary
    // array could outlive the array itself.
    array_class
        .def_prop_ro("dtype", &array_dtype, nb::for_getter(nb::sig("def dtype(self) -> DType")), doc::array_dtype)
        .def_prop_ro("shape", &array_shape, nb::for_getter(nb::sig("def shape(self) -> tuple[int, ...]")),
                     doc::array_shape)
        .def_prop_ro("strides", &array_strides, nb::for_getter(nb::sig("def strides(self) -> tuple[int, ...]")),
                     doc::array_strides)
        .def_prop_ro("ndim", &array_ndim, doc::array_ndim)
        .def_prop_ro("size", &array_size, doc::array_size)
        .def_prop_ro("itemsize", &array_itemsize, doc::array_itemsize)
        .def_prop_ro("layout", &array_layout,
                     nb::for_getter(nb::sig("def layout(self) -> Literal['row-major', 'col-major']")),
                     doc::array_layout)
        .def_prop_ro("T", &array_T, doc::array_T)
        .def("__len__", &array_len, doc::array_len)
        .def("__bool__", &array_bool, nb::sig("def __bool__(self) -> builtins.bool"), doc::array_bool)
        .def("__int__", &array_int, nb::sig("def __int__(self) -> int"), doc::array_int)
        .def("__float__", &array_float, nb::sig("def __float__(self) -> float"), doc::array_float)
        .def("__iter__", &array_iter, nb::keep_alive<0, 1>(), nb::sig("def __iter__(self) -> Iterator[Any]"),
             doc::array_iter)
        .def("__getitem__", &array_getitem, any_object(), nb::sig("def __getitem__(self, key: Index, /) -> Any"),
             doc::array_getitem)
        .def("__setitem__", &array_setitem, any_object(), any_object(),
             nb::sig("def __setitem__(self, key: Index, value: Scalar, /) -> None"), doc::array_setitem)
        .def("__repr__", &array_repr, doc::array_repr)
        .def("__str__", &array_repr, doc::array_str)
        .def("copy", &array_copy, doc::array_copy)
        .def("__reduce_ex__", &array_reduce_ex, nb::arg("protocol"),
             nb::sig("def __reduce_ex__(self, protocol: SupportsIndex) -> tuple[Any, ...]"), doc::array_reduce_ex)
        .def("__copy__", &array_copy, doc::array_copy_dunder)
        .def("__deepcopy__", &array_deepcopy, nb::arg("memo").none(),
             nb::sig("def __deepcopy__(self, memo: dict[int, Any] | None) -> Array"), doc::array_deepcopy)
        .def("astype", &array_astype, nb::arg("dtype").none(), nb::sig("def astype(self, dtype: DTypeLike) -> Array"),
             doc::array_astype)
        .def("reshape", &array_reshape, nb::arg("shape").none(),
             nb::sig("def reshape(self, shape: ShapeLike) -> Array"), doc::array_reshape)
        .def("transpose", &array_transpose, doc::array_transpose)
        .def("tolist", &array_tolist, nb::sig("def tolist(self) -> list[Any]"), doc::array_tolist)
        // The memory lent to NumPy (the array protocol, and to_numpy for the
        // libraries that unpack array-likes with it, as matplotlib does) and
        // to DLPack consumers.
        .def("__array__", &array_to_numpy, nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none(),
             nb::sig("def __array__(self, dtype: Any = None, copy: builtins.bool | None = None) -> Any"),
             doc::array_array)
        .def("to_numpy", &array_to_numpy, nb::arg("dtype") = nb::none(), nb::arg("copy") = nb::none(),
             nb::sig("def to_numpy(self, dtype: Any = None, copy: builtins.bool | None = None) -> Any"),
             doc::array_to_numpy)
        .def("__dlpack__", &array_dlpack, nb::kw_only(), nb::arg("stream") = nb::none(),
             nb::arg("max_version") = nb::none(), nb::arg("dl_device") = nb::none(), nb::arg("copy") = nb::none(),
             nb::sig("def __dlpack__(self, *, stream: None = None, max_version: tuple[int, int] | None = None, "
                     "dl_device: tuple[int, int] | None = None, copy: builtins.bool | None = None) -> CapsuleType"),
             doc::array_dlpack)
        .def("__dlpack_device__", &array_dlpack_device, nb::sig("def __dlpack_device__(self) -> tuple[int, int]"),
             doc::array_dlpack_device);
    // The chain of definitions stops here so that the two helpers can register their members on
    // the same class; define_operations receives the module as well.
    define_reductions(array_class);
    define_operations(m, array_class);
    // Marked with any_object(), so None as the other operand reaches array_matmul and
    // array_rmatmul instead of being turned away during argument matching.
    array_class
        .def("__matmul__", &array_matmul, any_object(), nb::sig("def __matmul__(self, other: Array, /) -> Array"),
             doc::array_matmul)
        .def("__rmatmul__", &array_rmatmul, any_object(), nb::sig("def __rmatmul__(self, other: Array, /) -> Array"),
             doc::array_rmatmul);

    // In the usual CSR form the rows (1, 0, 2) and (0, 0, 3) give row_ptr 0, 2, 3 and col_ind 0,
    // 2, 2. The declared type of T is the other class, CscMatrix, since transposing exchanges rows
    // and columns.
    define_sparse_class<MvnCsr>(
        m, {"CsrMatrix", doc::csr_class, "row_ptr", "def row_ptr(self) -> Array", doc::csr_row_ptr, "col_ind",
            "def col_ind(self) -> Array", doc::csr_col_ind,
            "def from_coo(rows: SupportsIndex, cols: SupportsIndex, row_ind: IndexLike, col_ind: IndexLike, "
            "values: ArrayLike, drop_zeros: builtins.bool = True) -> CsrMatrix",
            "def T(self) -> CscMatrix", doc::csr_T, "def __copy__(self) -> CsrMatrix",
            "def __deepcopy__(self, memo: dict[int, Any] | None) -> CsrMatrix"});
    // The same matrix by columns gives col_ptr 0, 1, 1, 3 and row_ind 0, 0, 1; the empty middle
    // column repeats its pointer. from_coo still takes row_ind before col_ind, in both classes,
    // whichever of the two the class stores as its indices.
    define_sparse_class<MvnCsc>(
        m, {"CscMatrix", doc::csc_class, "col_ptr", "def col_ptr(self) -> Array", doc::csc_col_ptr, "row_ind",
            "def row_ind(self) -> Array", doc::csc_row_ind,
            "def from_coo(rows: SupportsIndex, cols: SupportsIndex, row_ind: IndexLike, col_ind: IndexLike, "
            "values: ArrayLike, drop_zeros: builtins.bool = True) -> CscMatrix",
            "def T(self) -> CsrMatrix", doc::csc_T, "def __copy__(self) -> CscMatrix",
            "def __deepcopy__(self, memo: dict[int, Any] | None) -> CscMatrix"});
    // Each table row becomes a module attribute holding a DType, so a new row appears in Python
    // without an edit here. DType must already be registered for the conversion to succeed, and a
    // row's name must not equal that of a function defined below.
    for (const DTypeRow &row : kDTypes) m.attr(row.name) = MvnDType{row.code};

    // Here and below, an argument marked none() reaches the function even when it is None, leaving
    // the function to decide what to do. One without the mark is refused by nanobind with its own
    // TypeError. A default of nb::none() permits None by itself, so dtype needs no mark.
    m.def("array", &array, nb::arg("data").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def array(data: ArrayLike, dtype: DTypeLike | None = None) -> Array"), doc::array);
    m.def("asarray", &asarray, nb::arg("data").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def asarray(data: ArrayLike, dtype: DTypeLike | None = None) -> Array"), doc::asarray);
    m.def("from_dlpack", &from_dlpack, nb::arg("x").none(), nb::sig("def from_dlpack(x: SupportsDLPack) -> Array"),
          doc::from_dlpack);
    m.def("zeros", &zeros, nb::arg("shape").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def zeros(shape: ShapeLike, dtype: DTypeLike | None = None) -> Array"), doc::zeros);
    m.def("ones", &ones, nb::arg("shape").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def ones(shape: ShapeLike, dtype: DTypeLike | None = None) -> Array"), doc::ones);
    m.def("empty", &empty, nb::arg("shape").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def empty(shape: ShapeLike, dtype: DTypeLike | None = None) -> Array"), doc::empty);
    m.def("full", &full, nb::arg("shape").none(), nb::arg("fill_value").none(), nb::arg("dtype") = nb::none(),
          nb::sig("def full(shape: ShapeLike, fill_value: Scalar, dtype: DTypeLike | None = None) -> Array"),
          doc::full);
    // A missing stop arrives as None, which lets the function tell the two call forms apart:
    // arange(5) comes in as start 5 and stop None, arange(0, 5) as start 0 and stop 5.
    m.def("arange", &arange, nb::arg("start").none(), nb::arg("stop") = nb::none(), nb::arg("step") = nb::none(),
          nb::sig("def arange(start: int | float, stop: int | float | None = None, step: int | float | None = None) "
                  "-> Array"),
          doc::arange);
    m.def("matmul", &matmul, nb::arg("A").none(), nb::arg("B").none(),
          nb::sig("def matmul(A: Array, B: Array) -> Array"), doc::matmul);
    m.def("matvec", &matvec, nb::arg("A").none(), nb::arg("x").none(),
          nb::sig("def matvec(A: Array, x: Array) -> Array"), doc::matvec);
    m.def("dot", &dot, nb::arg("a").none(), nb::arg("b").none(),
          nb::sig("def dot(a: Array | Scalar, b: Array | Scalar) -> int | float"), doc::dot);
    // Passing None for p is allowed through to norm and is not the same as leaving p out, which
    // gives 2.
    m.def("norm", &norm, nb::arg("a"), nb::arg("p").none() = 2,
          nb::sig("def norm(a: Array, p: SupportsIndex = 2) -> float"), doc::norm);
    m.def("diagonal", &diagonal, nb::arg("A"), nb::sig("def diagonal(A: Array) -> Array"), doc::diagonal);
    m.def("diag", &diag, nb::arg("d"), nb::sig("def diag(d: Array) -> Array"), doc::diag);
    m.def("lu", &lu, nb::arg("A"), nb::sig("def lu(A: Array) -> tuple[Array, Array, Array]"), doc::lu);
    m.def("solve", &solve, nb::arg("A").none(), nb::arg("b").none(), nb::sig("def solve(A: Array, b: Array) -> Array"),
          doc::solve);
    // inv and inverse are two names for one function, as are det and determinant below; only the
    // name in the signature differs, so both entries should be changed together.
    m.def("inv", &inverse, nb::arg("A"), nb::sig("def inv(A: Array) -> Array"), doc::inverse);
    m.def("inverse", &inverse, nb::arg("A"), nb::sig("def inverse(A: Array) -> Array"), doc::inverse);
    m.def("det", &det, nb::arg("A"), nb::sig("def det(A: Array) -> int | float"), doc::det);
    m.def("determinant", &det, nb::arg("A"), nb::sig("def determinant(A: Array) -> int | float"), doc::det);
    // Has no nb::sig, so nanobind derives the displayed signature from the C++ parameter types and
    // the default given here.
    m.def("rank", &rank, nb::arg("A"), nb::arg("tol") = 1e-09, doc::rank);
    m.def("qr", &qr, nb::arg("A"), nb::sig("def qr(A: Array) -> tuple[Array, Array]"), doc::qr);
    m.def("cholesky", &cholesky, nb::arg("A"), nb::sig("def cholesky(A: Array) -> Array"), doc::cholesky);
    m.def("eig", &eig, nb::arg("A"), nb::sig("def eig(A: Array) -> tuple[Array, Array]"), doc::eig);
    m.def("svd", &svd, nb::arg("A"), nb::sig("def svd(A: Array) -> tuple[Array, Array, Array]"), doc::svd);

    // nb::kw_only makes rtol and maxiter keyword-only, so a third positional argument is an error.
    // The defaults are written twice, as constants for the call and as text in the signature, and
    // both must be changed together.
    m.def("cg_solve", &cg_solve, nb::arg("A"), nb::arg("b").none(), nb::kw_only(), nb::arg("rtol") = cg_default_rtol,
          nb::arg("maxiter").none() = cg_default_max_iter,
          nb::sig("def cg_solve(A: CsrMatrix, b: ArrayLike, *, rtol: float = 1e-08, maxiter: SupportsIndex = 1000) "
                  "-> Array"),
          doc::cg_solve);

    m.def("set_num_threads", &set_num_threads, nb::arg("n").none(),
          nb::sig("def set_num_threads(n: SupportsIndex) -> None"), doc::set_num_threads);
    m.def("get_num_threads", &get_num_threads, doc::get_num_threads);
    // The Literal lists the possible results for type checkers, so a new return value of
    // instruction_set has to be added to it.
    m.def("instruction_set", &instruction_set,
          nb::sig("def instruction_set() -> Literal['AVX-512', 'AVX2', 'portable']"), doc::instruction_set);

    // The checked rebuilds that unpickling reaches through the package's functions of the same names.
    m.def("_rebuild_array", &rebuild_array, any_object(), any_object(), any_object(), any_object());
    // The number of any_object() marks must equal the number of parameters of rebuild, or nanobind
    // rejects the binding at compile time. Changing the name or the argument order also affects
    // the package's function that forwards to it, and with it the loading of pickles.
    m.def("_rebuild_csr", &SparsePickling<MvnCsr>::rebuild, any_object(), any_object(), any_object(), any_object(),
          any_object(), any_object());
    m.def("_rebuild_csc", &SparsePickling<MvnCsc>::rebuild, any_object(), any_object(), any_object(), any_object(),
          any_object(), any_object());

    // Stored without taking a reference; from here on this_module() returns a usable handle.
    module_object = m.ptr();
    // The lookups below work only once the four classes are registered. Caching the results lets
    // checks such as is_array compare type pointers directly, and since they use PyType_IsSubtype,
    // instances of Python subclasses are accepted too.
    TypeObjects &types = type_objects();
    types.array = reinterpret_cast<PyTypeObject *>(nb::type<MvnArray>().ptr());
    types.dtype = reinterpret_cast<PyTypeObject *>(nb::type<MvnDType>().ptr());
    types.csr = reinterpret_cast<PyTypeObject *>(nb::type<MvnCsr>().ptr());
    types.csc = reinterpret_cast<PyTypeObject *>(nb::type<MvnCsc>().ptr());
    // Gives Array the buffer protocol. array_to_numpy depends on it: without these procedures
    // PyMemoryView_FromObject would raise TypeError for an Array.
    install_buffer_procedures(nb::type<MvnArray>());
}

}  // namespace morvane::py

// Stands outside the namespace because the macro defines the C entry point that Python looks up on
// import. The name given here must match the file name of the built extension, or the import
// fails.
NB_MODULE(_morvane_nb, m) { morvane::py::define_module(m); }
