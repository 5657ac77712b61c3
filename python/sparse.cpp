// The sparse matrix classes: construction from Python data, properties,
// conversions, element access, the @ operator in both directions, and the
// conjugate-gradient solve.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <span>
#include <type_traits>
#include <typeinfo>

#include "bindings.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// Dense data as an array. An Array argument without a requested dtype is
/// used in place: the caller's object keeps it alive and only another thread
/// writing it could tell the difference from the copy the conversion would
/// make (that write races with the copy just the same).
Operand dense_input(nb::handle obj, std::optional<DType> dtype = std::nullopt) {
    if (is_array(obj) && !dtype) return Operand::borrow(*nb::inst_ptr<MvnArray>(obj));
    return Operand::own(array_from_python(obj, dtype));
}

/// The kinds of object the @ operator reads as a dense operand.
bool is_dense_operand(nb::handle obj) {
    PyObject *o = obj.ptr();
    return is_array(obj) || PyObject_CheckBuffer(o) || PyList_Check(o) || PyTuple_Check(o);
}

template <class M>
nb::object wrap_matrix(M &&m) {
    return nb::cast(holder_of<std::decay_t<M>>(std::forward<M>(m)));
}

nb::object wrap_array(MvnArray a) { return nb::cast(std::move(a)); }

/// The matrix in CSR form: itself, or converted from CSC.
template <class M>
decltype(auto) as_csr(const M &m) {
    if constexpr (M::is_csr) return (m);
    else return m.to_csr();
}

/// Calls f with the typed matrix of a CsrMatrix or CscMatrix object (the
/// caller has checked which one it is).
template <class F>
nb::object visit_sparse_object(nb::handle obj, F &&f) {
    if (is_csr_matrix(obj)) return visit_sparse(*nb::inst_ptr<MvnCsr>(obj), f);
    return visit_sparse(*nb::inst_ptr<MvnCsc>(obj), f);
}

bool is_sparse(nb::handle obj) { return is_csr_matrix(obj) || is_csc_matrix(obj); }

/// Elements a change of compressed form reads and writes: the entries, and
/// a pointer per row and per column (their largest count, within a factor
/// of three, which a threshold does not mind).
template <class M>
std::size_t conversion_work(const M &m) {
    return std::max<std::uint64_t>({m.nnz(), m.rows(), m.cols()});
}

/// The text of the holder's class: for CsrMatrix `csr`, for CscMatrix `csc`.
template <class H>
constexpr const char *per_class(const char *csr, const char *csc) {
    return format_of<H> == SparseFormat::Csr ? csr : csc;
}

/// A count of rows or columns: an int from 0 to 2^64 - 1; anything else is
/// refused with TypeError `message`.
std::uint64_t count_argument(nb::handle obj, const char *message) {
    nb::object n = int_argument(obj, message);
    const unsigned long long v = PyLong_AsUnsignedLongLong(n.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw nb::type_error(message);
    }
    return v;
}

// ---- index arrays -------------------------------------------------------------------

constexpr const char *kNotIndices = "indices must be a list/tuple/array of ints";

/// A list item as a signed 64-bit index: Python ints and integer objects,
/// never floats. An error raised by the item's own __index__ is passed on
/// unchanged; an int beyond 64 bits is a conversion failure.
std::int64_t index_from_python(PyObject *item) {
    if (PyLong_CheckExact(item) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(item)))
        return PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(item));
    return int64_argument(item, kNotIndices);
}

std::uint64_t checked_index(std::int64_t v) {
    if (v < 0) throw nb::value_error("indices must be non-negative");
    return static_cast<std::uint64_t>(v);
}

/// The indices of one COO argument: a view of an i64 Array, or of the
/// vector converted from any other input (a moved vector keeps its buffer,
/// so the view stays valid when the whole is moved).
struct IndexInput {
    IndexVector owned;
    std::span<const std::uint64_t> view;

    static IndexInput of(IndexVector v) {
        IndexInput in{std::move(v), {}};
        in.view = in.owned;
        return in;
    }
};

/// Index-array conversion. An i64 Array is read in place when `in_place`
/// (the caller guarantees no Python code runs before the view is used).
IndexInput array_indices(const MvnArray &a, bool in_place) {
    return visit_array(a, [&](const auto &arr) {
        using T = element_of<decltype(arr)>;
        if (arr.ndim() != 1) throw nb::value_error("index arrays must be 1-D");
        const std::size_t n = arr.size();
        if constexpr (std::is_same_v<T, std::int64_t>) {
            if (in_place) {
                for (std::size_t i = 0; i < n; ++i) checked_index(arr.data()[i]);
                // Signed and unsigned 64-bit integers may alias; the values are non-negative.
                return IndexInput{{}, {reinterpret_cast<const std::uint64_t *>(arr.data()), n}};
            }
        }
        IndexVector out(n);
        // Floats truncate toward zero; NaN and values beyond 64 bits give the most negative value.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = checked_index(convert_element<std::int64_t>(load<T>(arr.data()[i])));
        return IndexInput::of(std::move(out));
    });
}

IndexInput parse_index_array(nb::handle obj, bool in_place) {
    PyObject *o = obj.ptr();
    if (is_array(obj)) return array_indices(*nb::inst_ptr<MvnArray>(obj), in_place);
    // Any other exporter (a NumPy index array, say) reads as the Array it
    // imports to, which is temporary and so never viewed in place.
    if (PyObject_CheckBuffer(o)) return array_indices(array_from_python(obj, std::nullopt), false);
    if (!PyList_Check(o) && !PyTuple_Check(o)) throw nb::type_error(kNotIndices);
    const Py_ssize_t n = PySequence_Size(o);
    if (n < 0) throw nb::python_error();
    IndexVector out;
    // A subclass may report any length; only the built-in types' length is known to be real.
    const bool exact = PyList_CheckExact(o) || PyTuple_CheckExact(o);
    if (exact) out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Items of a built-in list or tuple are read in place while they are
        // ints, whose conversion runs no Python code that could change the list.
        if (exact) {
            PyObject *item = PyList_CheckExact(o) ? (i < PyList_GET_SIZE(o) ? PyList_GET_ITEM(o, i) : nullptr)
                                                  : PyTuple_GET_ITEM(o, i);
            if (item && PyLong_CheckExact(item)) {
                out.push_back(checked_index(index_from_python(item)));
                continue;
            }
        }
        PyObject *item = PySequence_GetItem(o, i);
        if (!item) throw nb::python_error();
        nb::object owned = nb::steal(item);
        out.push_back(checked_index(index_from_python(item)));
    }
    return IndexInput::of(std::move(out));
}

// ---- products -----------------------------------------------------------------------

/// a @ other for a sparse a; NotImplemented for operands it does not know.
template <class M>
nb::object sparse_matmul(const M &a, nb::handle other) {
    using T = element_of<M>;
    if (is_sparse(other)) {
        return visit_sparse_object(other, [&](const auto &b) -> nb::object {
            if constexpr (!same_numeric_v<T, element_of<decltype(b)>>)
                refuse_operands<T, element_of<decltype(b)>>("sparse @ sparse");
            else
                return wrap_matrix(allocating_for("sparse @ sparse", [&] {
                    return without_gil(a.nnz() + b.nnz(), [&] { return as_csr(a).matmul(as_csr(b)); });
                }));
        });
    }
    if (!is_dense_operand(other)) return nb::not_implemented();
    Operand dense = dense_input(other);
    return visit_array(*dense, [&](const auto &d) -> nb::object {
        using D = element_of<decltype(d)>;
        if constexpr (!same_numeric_v<D, T>) {
            refuse_operands<D, T>("sparse @ dense", OperandCheck::BoolFirst);
        } else {
            if (d.ndim() == 1)
                return wrap_array(allocating_for("sparse @ dense", [&] {
                    return without_gil(a.nnz() + d.size(), [&] { return as_csr(a).matvec(d); });
                }));
            if (d.ndim() == 2)
                return wrap_array(allocating_for("sparse @ dense", [&] {
                    return without_gil(work_of(a.nnz() + a.rows(), d.shape()[1]),
                                       [&] { return sparse_times_dense(as_csr(a), d); });
                }));
            throw nb::type_error("sparse @ dense: dense operand must be 1-D or 2-D");
        }
    });
}

/// dense @ sparse; NotImplemented when either operand is not of its kind.
nb::object dense_matmul_sparse(nb::handle dense, nb::handle sparse) {
    if (!is_dense_operand(dense)) return nb::not_implemented();
    Operand x = dense_input(dense);
    return visit_array(*x, [&](const auto &d) -> nb::object {
        using D = element_of<decltype(d)>;
        if constexpr (std::is_same_v<D, bool>) {
            refuse_operands<D, D>("dense @ sparse");
        } else {
            if (d.ndim() != 2) throw nb::type_error("dense @ sparse requires a 2-D dense array");
            if (!is_sparse(sparse)) return nb::not_implemented();
            return visit_sparse_object(sparse, [&](const auto &b) -> nb::object {
                if constexpr (!same_numeric_v<D, element_of<decltype(b)>>)
                    refuse_operands<D, element_of<decltype(b)>>("dense @ sparse");
                else
                    return wrap_array(allocating_for("dense @ sparse", [&] {
                        return without_gil(work_of(b.nnz() + b.cols(), d.shape()[0]),
                                           [&] { return dense_times_sparse(d, as_csr(b)); });
                    }));
            });
        }
    });
}

/// Checks the options every conjugate-gradient entry point takes; the iteration limit.
std::int64_t check_cg_options(double rtol, nb::handle maxiter_arg) {
    if (!(rtol > 0.0) || !std::isfinite(rtol)) throw nb::value_error("cg_solve: rtol must be a positive finite number");
    const std::int64_t maxiter = int64_argument(maxiter_arg, "cg_solve: maxiter must be an int");
    if (maxiter < 0) throw nb::value_error("cg_solve: maxiter must not be negative");
    return maxiter;
}

/// A solve that stopped short of rtol still returns its iterate; the caller
/// hears of it as a RuntimeWarning (an error where warnings are made errors).
void warn_unconverged(CgStop stop, std::int64_t iterations, double relative_residual) {
    if (stop == CgStop::converged) return;
    char message[200];
    if (stop == CgStop::breakdown)
        std::snprintf(message, sizeof message,
                      "cg_solve stopped at a breakdown (p.Ap vanished) after %lld iteration%s without converging; "
                      "relative residual %.3g",
                      static_cast<long long>(iterations), iterations == 1 ? "" : "s", relative_residual);
    else
        std::snprintf(message, sizeof message,
                      "cg_solve reached the iteration limit (%lld) without converging; relative residual %.3g",
                      static_cast<long long>(iterations), relative_residual);
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message, 1) != 0) throw nb::python_error();
}

template <class M>
nb::object solve_with(const M &a, nb::handle b, double rtol, nb::handle maxiter_arg, const char *function) {
    const std::int64_t maxiter = check_cg_options(rtol, maxiter_arg);
    Operand rhs = dense_input(b);
    return visit_array(*rhs, [&](const auto &v) -> nb::object {
        using D = element_of<decltype(v)>;
        if constexpr (!same_numeric_v<D, element_of<M>>) {
            refuse_operands<D, element_of<M>>("cg_solve", OperandCheck::BoolFirst);
        } else {
            // Steps of the solve: at most maxiter, and rarely more than n.
            const std::size_t steps = std::min<std::uint64_t>(static_cast<std::uint64_t>(maxiter), a.rows());
            CgResult<D> r = allocating_for(function, [&] {
                return without_gil(work_of(a.nnz() + a.rows(), steps),
                                   [&] { return morvane::cg_solve(as_csr(a), v, maxiter, rtol); });
            });
            // The warning may run Python code (a filter that raises): after the lock is back.
            nb::object x = wrap_array(std::move(r.x));
            warn_unconverged(r.stop, r.iterations, r.relative_residual);
            return x;
        }
    });
}

}  // namespace

// ---- the class members ------------------------------------------------------------------

template <class H>
void SparseClass<H>::init(H *self, nb::object data, nb::object dtype) {
    const char *function = per_class<H>("CsrMatrix", "CscMatrix");
    const std::optional<DType> code = parse_dtype(dtype);
    Operand a = allocating_for(function, [&] { return dense_input(data, code); });
    visit_array(*a, [&](const auto &arr) {
        using T = element_of<decltype(arr)>;
        if (arr.ndim() != 2)
            throw nb::type_error(
                per_class<H>("csr_matrix() requires a 2-D array", "csc_matrix() requires a 2-D array"));
        if constexpr (std::is_same_v<T, bool>) throw nb::type_error("sparse matrices do not support bool entries");
        else
            new (self) H(allocating_for(function, [&] {
                return without_gil(arr.size(), [&] { return CompressedMatrix<T, format_of<H>>::from_dense(arr); });
            }));
    });
}

template <class H>
H SparseClass<H>::from_coo(nb::handle rows_arg, nb::handle cols_arg, nb::object row_ind, nb::object col_ind,
                           nb::object values, bool drop_zeros) {
    const char *function = per_class<H>("CsrMatrix.from_coo", "CscMatrix.from_coo");
    const std::uint64_t rows =
        count_argument(rows_arg, per_class<H>("CsrMatrix.from_coo: rows must be an int from 0 to 2**64 - 1",
                                              "CscMatrix.from_coo: rows must be an int from 0 to 2**64 - 1"));
    const std::uint64_t cols =
        count_argument(cols_arg, per_class<H>("CsrMatrix.from_coo: cols must be an int from 0 to 2**64 - 1",
                                              "CscMatrix.from_coo: cols must be an int from 0 to 2**64 - 1"));
    Operand vals = allocating_for(function, [&] { return dense_input(values); });
    return visit_array(*vals, [&](const auto &arr) -> H {
        using T = element_of<decltype(arr)>;
        if constexpr (std::is_same_v<T, bool>) {
            throw nb::type_error("sparse matrices do not support bool entries");
        } else {
            // Arrays are read in place. Reading a list may run Python code
            // (an item's __index__) that could write into an Array argument,
            // so with a list among the indices every input is copied first,
            // in the order the arguments are read.
            const bool in_place = is_array(row_ind) && is_array(col_ind);
            SparseVector<T> copied;
            std::span<const T> v(arr.data(), arr.size());
            if (!in_place) {
                copied.assign(v.begin(), v.end());
                v = copied;
            }
            auto r = parse_index_array(row_ind, in_place);
            auto c = parse_index_array(col_ind, in_place);
            if (r.view.size() != c.view.size() || r.view.size() != v.size())
                throw nb::value_error("COO triplet arrays must have equal length");
            return H(allocating_for(function, [&] {
                return CompressedMatrix<T, format_of<H>>::from_coo_view(rows, cols, r.view, c.view, v, drop_zeros);
            }));
        }
    });
}

template <class H>
nb::object SparseClass<H>::dtype(const H &m) {
    return visit_sparse(m, [](const auto &s) { return dtype_object(dtype_of<element_of<decltype(s)>>); });
}

template <class H>
nb::tuple SparseClass<H>::shape(const H &m) {
    return visit_sparse(m, [](const auto &s) { return nb::make_tuple(s.rows(), s.cols()); });
}

template <class H>
nb::int_ SparseClass<H>::rows(const H &m) {
    return visit_sparse(m, [](const auto &s) { return nb::int_(s.rows()); });
}

template <class H>
nb::int_ SparseClass<H>::cols(const H &m) {
    return visit_sparse(m, [](const auto &s) { return nb::int_(s.cols()); });
}

template <class H>
nb::int_ SparseClass<H>::nnz(const H &m) {
    return visit_sparse(m, [](const auto &s) { return nb::int_(s.nnz()); });
}

template <class H>
nb::object SparseClass<H>::pointers(const H &m) {
    return visit_sparse(m, [](const auto &s) { return wrap_array(s.export_pointers()); });
}

template <class H>
nb::object SparseClass<H>::indices(const H &m) {
    return visit_sparse(m, [](const auto &s) { return wrap_array(s.export_indices()); });
}

template <class H>
nb::object SparseClass<H>::values(const H &m) {
    return visit_sparse(m, [](const auto &s) { return wrap_array(s.export_values()); });
}

template <class H>
nb::object SparseClass<H>::transpose(const H &m) {
    return visit_sparse(m, [](const auto &s) {
        return wrap_matrix(allocating_for(per_class<H>("CsrMatrix.T", "CscMatrix.T"), [&] {
            return without_gil(conversion_work(s), [&] { return s.transposed(); });
        }));
    });
}

template <class H>
nb::object SparseClass<H>::to_dense(const H &m) {
    return visit_sparse(m, [](const auto &s) {
        return wrap_array(allocating_for(per_class<H>("CsrMatrix.to_dense", "CscMatrix.to_dense"), [&] {
            return without_gil(std::max(s.nnz(), work_of(s.rows(), s.cols())), [&] { return s.to_dense(); });
        }));
    });
}

template <class H>
nb::object SparseClass<H>::to_csr(const H &m) {
    return visit_sparse(m, [](const auto &s) {
        return wrap_matrix(allocating_for(per_class<H>("CsrMatrix.to_csr", "CscMatrix.to_csr"),
                                          [&] { return without_gil(conversion_work(s), [&] { return s.to_csr(); }); }));
    });
}

template <class H>
nb::object SparseClass<H>::to_csc(const H &m) {
    return visit_sparse(m, [](const auto &s) {
        return wrap_matrix(allocating_for(per_class<H>("CsrMatrix.to_csc", "CscMatrix.to_csc"),
                                          [&] { return without_gil(conversion_work(s), [&] { return s.to_csc(); }); }));
    });
}

template <class H>
nb::object SparseClass<H>::at(const H &m, nb::handle i_arg, nb::handle j_arg) {
    const std::int64_t i =
        int64_argument(i_arg, per_class<H>("CsrMatrix.at: i must be an int", "CscMatrix.at: i must be an int"));
    const std::int64_t j =
        int64_argument(j_arg, per_class<H>("CsrMatrix.at: j must be an int", "CscMatrix.at: j must be an int"));
    return visit_sparse(m, [&](const auto &s) { return element_to_python<element_of<decltype(s)>>(s.at(i, j)); });
}

template <class H>
nb::object SparseClass<H>::solve(const H &m, nb::object b, double rtol, nb::handle maxiter) {
    return visit_sparse(m, [&](const auto &s) {
        return solve_with(s, b, rtol, maxiter, per_class<H>("CsrMatrix.solve", "CscMatrix.solve"));
    });
}

template <class H>
nb::object SparseClass<H>::matmul(const H &m, nb::object other) {
    return visit_sparse(m, [&](const auto &s) { return sparse_matmul(s, other); });
}

template <class H>
nb::object SparseClass<H>::rmatmul(nb::object self, nb::object other) {
    if (is_sparse(self)) return dense_matmul_sparse(other, self);
    if (is_sparse(other)) return dense_matmul_sparse(self, other);
    return nb::not_implemented();
}

/// NumPy's binary operators give up on a class whose __array_ufunc__ is None,
/// so `ndarray @ matrix` reaches __rmatmul__.
template <class H>
nb::none SparseClass<H>::array_ufunc(nb::object) {
    return nb::none();
}

template <class H>
nb::str SparseClass<H>::repr(const H &m) {
    return visit_sparse(m, [](const auto &s) { return nb::str(s.repr().c_str()); });
}

template struct SparseClass<MvnCsr>;
template struct SparseClass<MvnCsc>;

nb::object cg_solve(const MvnCsr &A, nb::object b, double rtol, nb::handle maxiter) {
    return visit_sparse(A, [&](const auto &s) { return solve_with(s, b, rtol, maxiter, "cg_solve"); });
}

}  // namespace morvane::py
