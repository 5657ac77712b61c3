#pragma once
// The holders behind the Python CsrMatrix and CscMatrix classes and their one dispatch.

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "morvane/sparse.h"
#include "morvane/sparse/any_sparse.h"
#include "mvn_array.h"

namespace morvane::py {

using CsrVariant = AnyCsr;
using CscVariant = AnyCsc;

/// The value behind a Python CsrMatrix: one of the typed matrices.
struct MvnCsr : CsrVariant {
    using variant_type = CsrVariant;
    using CsrVariant::CsrVariant;
    using CsrVariant::operator=;
};

/// The value behind a Python CscMatrix.
struct MvnCsc : CscVariant {
    using variant_type = CscVariant;
    using CscVariant::CscVariant;
    using CscVariant::operator=;
};

/// The storage format of a holder's matrices.
template <class H>
inline constexpr SparseFormat format_of = std::is_same_v<H, MvnCsr> ? SparseFormat::Csr : SparseFormat::Csc;

/// The holder type of a typed matrix.
template <class M>
using holder_of = std::conditional_t<M::is_csr, MvnCsr, MvnCsc>;

/// Calls f with the typed matrix held by `h`.
template <class H, class F>
decltype(auto) visit_sparse(const H &h, F &&f) {
    return std::visit(std::forward<F>(f), static_cast<const typename H::variant_type &>(h));
}

/// True for a CsrMatrix (or CscMatrix) instance that holds a matrix. An
/// instance made by __new__ alone holds none and is treated as any other object.
inline bool is_csr_matrix(nb::handle obj) {
    PyTypeObject *t = type_objects().csr;
    return t && PyType_IsSubtype(Py_TYPE(obj.ptr()), t) && nb::inst_ready(obj);
}

inline bool is_csc_matrix(nb::handle obj) {
    PyTypeObject *t = type_objects().csc;
    return t && PyType_IsSubtype(Py_TYPE(obj.ptr()), t) && nb::inst_ready(obj);
}

}  // namespace morvane::py
