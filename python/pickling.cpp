// Pickling and copying: the reductions that Array, CsrMatrix, CscMatrix and
// DType hand to pickle and copy, and the rebuild functions those reductions
// name. A pickle is data from outside: the rebuild functions check every
// argument before they allocate anything, and read the received bytes only
// within their length.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

#include "bindings.h"
#include "morvane/strided.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// The bytes of any contiguous buffer exporter, held until the end of the scope.
class ReceivedBytes {
public:
    ReceivedBytes(nb::handle obj, const std::string &what) {
        // Anything else the exporter might report (a BufferError for memory
        // it cannot hand out in one piece) is still a wrong kind of argument.
        if (!PyObject_CheckBuffer(obj.ptr()) || PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            throw nb::type_error((what + " must be a contiguous bytes-like object").c_str());
        }
    }
    ReceivedBytes(const ReceivedBytes &) = delete;
    ReceivedBytes &operator=(const ReceivedBytes &) = delete;
    ~ReceivedBytes() { PyBuffer_Release(&view_); }

    const unsigned char *data() const noexcept { return static_cast<const unsigned char *>(view_.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(view_.len); }

    /// The n-th element of the bytes read as an E (the bytes need not be aligned for E).
    template <class E>
    E element(std::size_t n) const noexcept {
        E e;
        std::memcpy(&e, data() + n * sizeof(E), sizeof(E));
        return e;
    }

private:
    Py_buffer view_{};
};

/// The length of a pickled part, in elements of `element_size` bytes, when
/// it is exactly `expected` of them.
void check_length(const ReceivedBytes &bytes, std::size_t element_size, std::uint64_t expected,
                  const std::string &what) {
    if (bytes.size() % element_size != 0 || bytes.size() / element_size != expected)
        throw nb::value_error((what + " holds " + std::to_string(bytes.size()) + " bytes, expected " +
                               std::to_string(expected) + " elements of " + std::to_string(element_size) + " bytes")
                                  .c_str());
}

/// An element type named as in `dtype.name`.
DType dtype_from_name(nb::handle name, const std::string &what) {
    if (!PyUnicode_CheckExact(name.ptr())) throw nb::type_error((what + " dtype must be a str").c_str());
    for (const DTypeRow &row : kDTypes)
        if (PyUnicode_CompareWithASCIIString(name.ptr(), row.name) == 0) return row.code;
    throw nb::value_error((what + " has an unknown dtype " + nb::repr(name).c_str()).c_str());
}

/// A dimension: an int from `least` (0 or 1) to 2^64 - 1.
std::uint64_t read_extent(nb::handle obj, const std::string &what, long long least) {
    PyObject *o = obj.ptr();
    if (!PyLong_Check(o) || PyBool_Check(o)) throw nb::type_error((what + " must be an int").c_str());
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0 && small >= least) return static_cast<std::uint64_t>(small);
    if (overflow > 0) {
        const unsigned long long large = PyLong_AsUnsignedLongLong(o);
        if (!PyErr_Occurred()) return large;
        PyErr_Clear();
        throw nb::value_error((what + " is too large").c_str());
    }
    if (PyErr_Occurred()) throw nb::python_error();
    throw nb::value_error((what + (least > 0 ? " must be positive" : " must not be negative")).c_str());
}

std::uint64_t positive_extent(nb::handle obj, const std::string &what) { return read_extent(obj, what, 1); }

/// A new bytes object holding a copy of the elements. The object is made
/// with the lock held and filled without it: until it is returned, no one
/// else can see it, and the caller keeps `elements` alive.
template <class E>
nb::bytes bytes_of(std::span<const E> elements) {
    const std::size_t n = elements.size_bytes();
    PyObject *o = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
    if (!o) throw nb::python_error();
    nb::bytes out = nb::steal<nb::bytes>(o);
    char *dst = PyBytes_AS_STRING(o);
    if (n) without_gil(elements.size(), [&] { std::memcpy(dst, elements.data(), n); });
    return out;
}

/// The package's function of that name that unpickling calls. Pickle names
/// a callable by module and name, which works for the package's Python
/// functions but not for the extension's own; those forward to the rebuilds below.
nb::object package_rebuild(const char *name) { return nb::module_::import_("morvane").attr(name); }

constexpr const char *kArray = "pickled Array";

/// Fills `out` with the elements that `bytes` holds in column-major order
/// for out's shape (first index fastest).
template <class T>
void gather_column_major(const ReceivedBytes &bytes, Array<T> &out) {
    using S = storage_t<T>;
    const Shape from = dense_strides(out.shape(), Layout::ColMajor);
    const std::size_t ndim = out.ndim(), inner = out.shape()[ndim - 1], step = from[ndim - 1];
    S *dst = out.data();
    walk_rows<std::size_t, 1>(out.shape(), {std::span<const std::size_t>(from)}, {0},
                              [&](std::size_t r, const std::array<std::size_t, 1> &offset) {
                                  S *row = dst + r * inner;
                                  for (std::size_t i = 0; i < inner; ++i)
                                      row[i] = bytes.element<S>(offset[0] + i * step);
                              });
}

}  // namespace

// ---- Array ------------------------------------------------------------------------------

nb::tuple array_reduce_ex(nb::handle self, int protocol) {
    if (!is_array(self)) throw nb::type_error("cannot pickle an Array that holds no array");
    const MvnArray &a = *nb::inst_ptr<MvnArray>(self);
    nb::object data;
    if (protocol >= 5) {
        // A view of the array's own memory through its buffer export: the
        // pickler hands it to buffer_callback (out of band) or writes it
        // straight into the stream, and nothing is copied here.
        data = nb::steal(PyPickleBuffer_FromObject(self.ptr()));
        if (!data.is_valid()) throw nb::python_error();
    } else {
        data = visit_array(a, [](const auto &arr) { return bytes_of(std::span(arr.data(), arr.size())); });
    }
    return nb::make_tuple(package_rebuild("_rebuild_array"),
                          nb::make_tuple(nb::str(dtype_name(dtype_code(a))), array_shape(a), array_layout(a), data));
}

MvnArray array_deepcopy(const MvnArray &a, nb::handle) { return copy_array(a); }

MvnArray rebuild_array(nb::handle dtype, nb::handle shape, nb::handle layout, nb::handle data) {
    const DType code = dtype_from_name(dtype, kArray);

    if (!PyTuple_Check(shape.ptr())) throw nb::type_error("pickled Array shape must be a tuple");
    const Py_ssize_t ndim = PyTuple_GET_SIZE(shape.ptr());
    Shape extents(static_cast<std::size_t>(ndim));
    for (Py_ssize_t k = 0; k < ndim; ++k)
        extents[k] = read_extent(PyTuple_GET_ITEM(shape.ptr(), k), "pickled Array shape extent", 0);

    Layout order;
    if (!PyUnicode_CheckExact(layout.ptr())) throw nb::type_error("pickled Array layout must be a str");
    if (PyUnicode_CompareWithASCIIString(layout.ptr(), "row-major") == 0) order = Layout::RowMajor;
    else if (PyUnicode_CompareWithASCIIString(layout.ptr(), "col-major") == 0) order = Layout::ColMajor;
    else throw nb::value_error("pickled Array layout must be 'row-major' or 'col-major'");

    ReceivedBytes bytes(data, "pickled Array data");
    // No element count beyond 2^64 - 1 can match any buffer: a saturated
    // count fails the length check below like any other wrong one.
    const std::uint64_t count = saturating_count(extents);
    check_length(bytes, dtype_itemsize(code), count, "pickled Array data");

    // The received memory may be anyone's and is copied once, into the
    // array's own aligned storage; stored bool bytes are taken as they are.
    // Every operation reads arrays in row-major order, so column-major
    // elements are rearranged into it: element [i, j, ...] keeps its value.
    // `bytes` holds the received buffer until the copy is done.
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using T = typename decltype(tag)::type;
        return without_gil(count, [&] {
            Array<T> out(std::move(extents), Uninitialized{});
            if (out.size() == 0) return MvnArray(std::move(out));
            if (order == Layout::RowMajor || out.ndim() == 0) std::memcpy(out.data(), bytes.data(), bytes.size());
            else gather_column_major(bytes, out);
            return MvnArray(std::move(out));
        });
    });
}

// ---- DType ------------------------------------------------------------------------------

/// The name of the module attribute that is this dtype: pickle stores a
/// reference to it, and copy returns the object itself.
nb::str dtype_reduce(const MvnDType &self) { return nb::str(dtype_name(self.code)); }

// ---- CsrMatrix and CscMatrix ------------------------------------------------------------

template <class H>
nb::tuple SparsePickling<H>::reduce(const H &m) {
    // Indices always travel 64 bits wide: the stored width follows from the
    // shape and is chosen again when the matrix is rebuilt.
    return visit_sparse(m, [](const auto &s) {
        const auto &ptr = s.line_ptr();
        const std::vector<std::uint64_t> ind = without_gil(s.nnz(), [&] { return s.minor_ind().widened(); });
        const auto &values = s.values();
        nb::object rebuild = package_rebuild(format_of<H> == SparseFormat::Csr ? "_rebuild_csr" : "_rebuild_csc");
        return nb::make_tuple(
            rebuild,
            nb::make_tuple(s.rows(), s.cols(), nb::str(dtype_name(dtype_of<element_of<decltype(s)>>)),
                           bytes_of(std::span(ptr.data(), ptr.size())), bytes_of(std::span(ind.data(), ind.size())),
                           bytes_of(std::span(values.data(), values.size()))));
    });
}

template <class H>
H SparsePickling<H>::copy(const H &m) {
    return m;
}

template <class H>
H SparsePickling<H>::deepcopy(const H &m, nb::handle) {
    return m;
}

template <class H>
H SparsePickling<H>::rebuild(nb::handle rows, nb::handle cols, nb::handle dtype, nb::handle pointers,
                             nb::handle indices, nb::handle values) {
    constexpr bool csr = format_of<H> == SparseFormat::Csr;
    const std::string what = csr ? "pickled CsrMatrix" : "pickled CscMatrix";
    const std::string ptr_name = what + (csr ? " row_ptr" : " col_ptr");
    const std::string ind_name = what + (csr ? " col_ind" : " row_ind");

    const std::uint64_t n_rows = positive_extent(rows, what + " rows");
    const std::uint64_t n_cols = positive_extent(cols, what + " cols");
    const DType code = dtype_from_name(dtype, what);
    const std::uint64_t lines = csr ? n_rows : n_cols, minor_extent = csr ? n_cols : n_rows;

    return dispatch_dtype(code, [&](auto tag) -> H {
        using T = typename decltype(tag)::type;
        if constexpr (std::is_same_v<T, bool>) {
            throw nb::value_error(
                (what + " dtype must not be bool: sparse matrices do not support bool entries").c_str());
        } else {
            ReceivedBytes ptr_bytes(pointers, ptr_name);
            ReceivedBytes ind_bytes(indices, ind_name);
            ReceivedBytes value_bytes(values, what + " values");

            // One more pointer than lines; lines + 1 cannot wrap, since a
            // buffer of 2^64 pointers cannot exist.
            if (ptr_bytes.size() == 0 || ptr_bytes.size() % sizeof(std::uint64_t) != 0 ||
                ptr_bytes.size() / sizeof(std::uint64_t) - 1 != lines)
                throw nb::value_error((ptr_name + " must hold " + (csr ? "rows" : "cols") +
                                       " + 1 = " + std::to_string(lines) + " + 1 entries of 8 bytes, got " +
                                       std::to_string(ptr_bytes.size()) + " bytes")
                                          .c_str());
            // The received buffers stay held while they are read, and the
            // checks below only throw: the rest needs nothing from the interpreter.
            const std::size_t work = std::max<std::size_t>(lines, ind_bytes.size() / sizeof(std::uint64_t));
            return without_gil(work, [&] {
                IndexVector ptr(lines + 1);
                std::memcpy(ptr.data(), ptr_bytes.data(), ptr_bytes.size());
                if (ptr[0] != 0) throw nb::value_error((ptr_name + " must start at 0").c_str());
                for (std::uint64_t g = 0; g < lines; ++g)
                    if (ptr[g + 1] < ptr[g]) throw nb::value_error((ptr_name + " must not decrease").c_str());
                const std::uint64_t nnz = ptr[lines];

                // The lengths of the other two parts bound nnz before anything of that size is made.
                check_length(ind_bytes, sizeof(std::uint64_t), nnz, ind_name);
                check_length(value_bytes, sizeof(T), nnz, what + " values");

                // Every line's minor indices in range and strictly increasing, as the
                // products and conversions assume.
                MinorIndex ind = with_index_width(minor_extent, [&](auto width) {
                    using I = typename decltype(width)::type;
                    SparseVector<I> narrowed(nnz);
                    for (std::uint64_t g = 0; g < lines; ++g) {
                        for (std::uint64_t k = ptr[g]; k < ptr[g + 1]; ++k) {
                            const auto h = ind_bytes.element<std::uint64_t>(k);
                            if (h >= minor_extent)
                                throw nb::value_error((ind_name + " entry " + std::to_string(h) +
                                                       " is out of range for " + std::to_string(minor_extent) +
                                                       (csr ? " columns" : " rows"))
                                                          .c_str());
                            if (k > ptr[g] && h <= narrowed[k - 1])
                                throw nb::value_error(
                                    (ind_name + " must be strictly increasing within each " + (csr ? "row" : "column"))
                                        .c_str());
                            narrowed[k] = static_cast<I>(h);
                        }
                    }
                    return MinorIndex(std::move(narrowed));
                });

                SparseVector<T> stored(nnz);
                if (nnz) std::memcpy(stored.data(), value_bytes.data(), value_bytes.size());
                return H(CompressedMatrix<T, format_of<H>>::from_parts(n_rows, n_cols, std::move(ptr), std::move(ind),
                                                                       std::move(stored)));
            });
        }
    });
}

template struct SparsePickling<MvnCsr>;
template struct SparsePickling<MvnCsc>;

}  // namespace morvane::py
