#pragma once
// The functions behind the Python interface. module.cpp registers them, in
// the interface's order; each topical file defines one family.

#include <nanobind/nanobind.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "mvn_array.h"
#include "mvn_sparse.h"

namespace morvane::py {

/// The Python Array class being registered.
using ArrayClass = nb::class_<MvnArray>;

/// Native object behind a Python DType.
struct MvnDType {
    DType code;
};

// dtype.cpp: the DType class and dtype arguments
nb::object dtype_eq(const MvnDType &self, nb::object other);
nb::object dtype_ne(const MvnDType &self, nb::object other);
nb::int_ dtype_hash(const MvnDType &self);
nb::str dtype_repr(const MvnDType &self);
nb::str dtype_name_of(const MvnDType &self);
std::optional<DType> parse_dtype(nb::handle obj);
/// The module's DType singleton of an element type.
nb::object dtype_object(DType code);
nb::object array_dtype(const MvnArray &a);
nb::int_ array_itemsize(const MvnArray &a);

// protocol.cpp: properties, len, truth, iteration, printing
nb::tuple array_shape(const MvnArray &a);
nb::tuple array_strides(const MvnArray &a);
nb::int_ array_ndim(const MvnArray &a);
nb::int_ array_size(const MvnArray &a);
nb::str array_layout(const MvnArray &a);
nb::int_ array_len(const MvnArray &a);
bool array_bool(const MvnArray &a);
nb::object array_int(const MvnArray &a);
nb::object array_float(const MvnArray &a);
nb::object array_iter(const MvnArray &a);
nb::str array_repr(const MvnArray &a);
nb::object array_tolist(const MvnArray &a);

// buffer_export.cpp: the buffer procedures of the Array type
void install_buffer_procedures(nb::handle array_type);

// creation.cpp: zeros, ones, empty, full, arange
Shape parse_shape(nb::handle obj);
MvnArray zeros(nb::object shape, nb::object dtype);
MvnArray empty(nb::object shape, nb::object dtype);
MvnArray ones(nb::object shape, nb::object dtype);
MvnArray full(nb::object shape, nb::object fill_value, nb::object dtype);
MvnArray arange(nb::object start, nb::object stop, nb::object step);

// convert.cpp: Python objects to arrays

/// An operand of an arithmetic or linear-algebra call. An Array operand is
/// referenced in place (the caller's Python object keeps it alive; only
/// another thread writing it during the call, which races with a copy just
/// the same, could tell), which is indistinguishable from the copy the
/// operation semantically works on; a Python scalar becomes an owned
/// one-element array.
class Operand {
public:
    static Operand borrow(const MvnArray &array) { return Operand(&array, std::nullopt); }
    static Operand own(MvnArray array) { return Operand(nullptr, std::move(array)); }
    Operand(Operand &&other) noexcept : owned_(std::move(other.owned_)), ref_(other.ref_) {}
    Operand(const Operand &) = delete;
    Operand &operator=(const Operand &) = delete;
    const MvnArray &get() const { return ref_ ? *ref_ : *owned_; }
    const MvnArray &operator*() const { return get(); }
    const MvnArray *operator->() const { return &get(); }

private:
    Operand(const MvnArray *ref, std::optional<MvnArray> owned) : owned_(std::move(owned)), ref_(ref) {}
    std::optional<MvnArray> owned_;
    const MvnArray *ref_;
};

/// Element types a binary linear-algebra entry accepts together: one type, not bool.
template <class A, class B>
inline constexpr bool same_numeric_v = std::is_same_v<A, B> && !std::is_same_v<A, bool>;

/// Which refusal wins when a pair of operands breaks both rules: two arrays
/// report differing dtypes first; the sparse entries look at their dense
/// operand's bool first (their own operand is never bool).
enum class OperandCheck { MatchingFirst, BoolFirst };

/// Refuses the operand element types (A, B) of the entry `name`, which are not
/// same_numeric_v: TypeError "<name> requires matching dtypes" or "<name> does
/// not support bool arrays".
template <class A, class B>
[[noreturn]] void refuse_operands(const char *name, OperandCheck order = OperandCheck::MatchingFirst) {
    static_assert(!same_numeric_v<A, B>);
    constexpr bool has_bool = std::is_same_v<A, bool> || std::is_same_v<B, bool>;
    const bool bool_message = order == OperandCheck::BoolFirst ? has_bool : std::is_same_v<A, B>;
    throw nb::type_error(
        (std::string(name) + (bool_message ? " does not support bool arrays" : " requires matching dtypes")).c_str());
}

/// Calls f(x, y) with the typed arrays of two operands of one numeric element
/// type; other pairs are refused as the entry `name`.
template <class F>
nb::object visit_same_numeric(const MvnArray &a, const MvnArray &b, const char *name, const F &f) {
    return visit_array(a, [&](const auto &x) -> nb::object {
        return visit_array(b, [&](const auto &y) -> nb::object {
            using A = element_of<decltype(x)>;
            using B = element_of<decltype(y)>;
            if constexpr (same_numeric_v<A, B>) return f(x, y);
            else refuse_operands<A, B>(name);
        });
    });
}

/// Array -> itself; bool -> one-element i32; int -> one-element i64; float ->
/// one-element f64; anything else -> empty (the caller reports its own error).
std::optional<Operand> to_array_operand(nb::handle obj);
/// Array (copied or converted), any buffer exporter (0-d and empty ones
/// included), or nested lists/tuples (empty ones included).
MvnArray array_from_python(nb::handle data, std::optional<DType> dtype);
MvnArray array(nb::object data, nb::object dtype);
nb::object asarray(nb::object data, nb::object dtype);

// indexing.cpp: integers, slices and tuples of them
nb::object array_getitem(const MvnArray &a, nb::object key);
nb::object array_setitem(MvnArray &a, nb::object key, nb::object value);

// transform.cpp: copy, astype, reshape
/// A conversion or copy of `src`, made without the interpreter lock when large.
MvnArray convert_array(const MvnArray &src, DType code);
MvnArray copy_array(const MvnArray &a);
MvnArray array_copy(const MvnArray &a);
MvnArray array_astype(const MvnArray &a, nb::object dtype);
MvnArray array_reshape(const MvnArray &a, nb::object shape);

// shape_ops.cpp: transpose / T, diagonal, diag
MvnArray array_transpose(const MvnArray &a);
MvnArray array_T(const MvnArray &a);
nb::object diagonal(const MvnArray &A);
nb::object diag(const MvnArray &d);

// reductions.cpp: the reduction methods (sum, min, max, mean), from the rows
// of the table of operations
void define_reductions(ArrayClass &array_class);

// ops.cpp: the elementwise operations of the table of operations, as module
// functions (add, ...) and as the operator methods of the Array class
void define_operations(nb::module_ &m, ArrayClass &array_class);

// vector_ops.cpp: dot, norm
nb::object dot(nb::object a, nb::object b);
double norm(const MvnArray &a, nb::handle p);

// products.cpp: matmul, the @ operator, matvec
nb::object matmul(nb::object A, nb::object B);
nb::object array_matmul(nb::object self, nb::object other);
nb::object array_rmatmul(nb::object self, nb::object other);
nb::object matvec(nb::object A, nb::object x);

// factorisations.cpp: LU and what is built on it, rank, QR, Cholesky, eigen, SVD
nb::object lu(const MvnArray &a);
nb::object solve(nb::object A, nb::object b);
nb::object inverse(const MvnArray &a);
nb::object det(const MvnArray &a);
std::size_t rank(const MvnArray &a, double tol);
nb::object qr(const MvnArray &a);
nb::object cholesky(const MvnArray &a);
nb::object eig(const MvnArray &a);
nb::object svd(const MvnArray &a);

// sparse.cpp: the classes CsrMatrix and CscMatrix (instances hold H = MvnCsr
// or MvnCsc) and the module function cg_solve
template <class H>
struct SparseClass {
    static void init(H *self, nb::object data, nb::object dtype);
    static H from_coo(nb::handle rows, nb::handle cols, nb::object row_ind, nb::object col_ind, nb::object values,
                      bool drop_zeros);
    static nb::object dtype(const H &m);
    static nb::tuple shape(const H &m);
    static nb::int_ rows(const H &m);
    static nb::int_ cols(const H &m);
    static nb::int_ nnz(const H &m);
    static nb::object pointers(const H &m);
    static nb::object indices(const H &m);
    static nb::object values(const H &m);
    static nb::object transpose(const H &m);
    static nb::object to_dense(const H &m);
    static nb::object to_csr(const H &m);
    static nb::object to_csc(const H &m);
    static nb::object at(const H &m, nb::handle i, nb::handle j);
    static nb::object solve(const H &m, nb::object b, double rtol, nb::handle maxiter);
    static nb::object matmul(const H &m, nb::object other);
    static nb::object rmatmul(nb::object self, nb::object other);
    static nb::none array_ufunc(nb::object cls);
    static nb::str repr(const H &m);
};
extern template struct SparseClass<MvnCsr>;
extern template struct SparseClass<MvnCsc>;
nb::object cg_solve(const MvnCsr &A, nb::object b, double rtol, nb::handle maxiter);

// pickling.cpp: the reductions pickle and copy use, and the rebuild functions
// they name, which check everything a pickle hands them
nb::tuple array_reduce_ex(nb::handle self, int protocol);
MvnArray array_deepcopy(const MvnArray &a, nb::handle memo);
MvnArray rebuild_array(nb::handle dtype, nb::handle shape, nb::handle layout, nb::handle data);
nb::str dtype_reduce(const MvnDType &self);
template <class H>
struct SparsePickling {
    static nb::tuple reduce(const H &m);
    static H copy(const H &m);
    static H deepcopy(const H &m, nb::handle memo);
    static H rebuild(nb::handle rows, nb::handle cols, nb::handle dtype, nb::handle pointers, nb::handle indices,
                     nb::handle values);
};
extern template struct SparsePickling<MvnCsr>;
extern template struct SparsePickling<MvnCsc>;
// threads.cpp: how many threads parallel work uses, and on which instruction set
void set_num_threads(nb::handle n);
std::size_t get_num_threads();
const char *instruction_set();
// ndarray_export.cpp, dlpack_export.cpp, dlpack_import.cpp: memory shared
// with NumPy and other array libraries, and their tensors copied into new arrays
nb::object array_to_numpy(nb::pointer_and_handle<MvnArray> self, nb::object dtype, nb::object copy);
nb::object array_dlpack(nb::pointer_and_handle<MvnArray> self, nb::object stream, nb::object max_version,
                        nb::object dl_device, nb::object copy);
nb::object array_dlpack_device(const MvnArray &a);
MvnArray from_dlpack(nb::object x);

/// The extension module itself, kept for lookups made after initialisation.
nb::handle this_module();

}  // namespace morvane::py
