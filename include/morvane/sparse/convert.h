#pragma once
// Read-side operations of the compressed matrices: dense expansion, format
// conversion, transpose, element access, the array exports and the printed form.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "morvane/sparse/storage.h"

namespace morvane {

template <class T, SparseFormat F>
Array<T> CompressedMatrix<T, F>::to_dense() const {
    // The array constructor rejects a zero extent and a size that overflows.
    Array<T> out(Shape{rows_, cols_});
    T *data = out.data();
    for (std::uint64_t g = 0; g < lines(); ++g)
        for (std::uint64_t k = ptr_[g]; k < ptr_[g + 1]; ++k) {
            const std::uint64_t i = is_csr ? g : ind_[k];
            const std::uint64_t j = is_csr ? ind_[k] : g;
            data[i * cols_ + j] = values_[k];
        }
    return out;
}

template <class T, SparseFormat F>
typename CompressedMatrix<T, F>::Transposed CompressedMatrix<T, F>::converted() const {
    Transposed out(rows_, cols_, IndexVector{}, IndexVector{}, SparseVector<T>{});
    auto for_each_entry = [this](auto &&sink) {
        for (std::uint64_t g = 0; g < lines(); ++g)
            for (std::uint64_t k = ptr_[g]; k < ptr_[g + 1]; ++k) sink(g, ind_[k], values_[k]);
    };
    sparse_detail::regroup_by_minor<T>(minor_extent(), nnz(), for_each_entry, out.ptr_, out.ind_, out.values_);
    return out;
}

template <class T, SparseFormat F>
CsrMatrix<T> CompressedMatrix<T, F>::to_csr() const {
    if constexpr (is_csr) return *this;
    else return converted();
}

template <class T, SparseFormat F>
CscMatrix<T> CompressedMatrix<T, F>::to_csc() const {
    if constexpr (is_csr) return converted();
    else return *this;
}

/// The transpose stores the same lines with the roles of the axes exchanged,
/// so its three arrays are copies of the source's.
template <class T, SparseFormat F>
typename CompressedMatrix<T, F>::Transposed CompressedMatrix<T, F>::transposed() const {
    return Transposed(cols_, rows_, ptr_, ind_, values_);
}

template <class T, SparseFormat F>
T CompressedMatrix<T, F>::at(std::int64_t i, std::int64_t j) const {
    // Compared as unsigned, so that a negative index is out of range too.
    const auto ui = static_cast<std::uint64_t>(i), uj = static_cast<std::uint64_t>(j);
    if (!(ui < rows_ && uj < cols_)) throw std::out_of_range(is_csr ? "CsrMatrix::at OOB" : "CscMatrix::at OOB");
    const std::uint64_t line = is_csr ? ui : uj, wanted = is_csr ? uj : ui;
    const auto first = ind_.begin() + static_cast<std::ptrdiff_t>(ptr_[line]);
    const auto last = ind_.begin() + static_cast<std::ptrdiff_t>(ptr_[line + 1]);
    const auto it = std::lower_bound(first, last, wanted);
    if (it != last && *it == wanted) return values_[static_cast<std::size_t>(it - ind_.begin())];
    return T(0);
}

namespace sparse_detail {

/// A new one-dimensional array holding `v` converted element by element; an
/// empty `v` fails in the array constructor ("Array: dimension cannot be 0").
template <class To, class Vec>
Array<To> export_vector(const Vec &v) {
    Array<To> out(Shape{v.size()}, Uninitialized{});
    std::transform(v.begin(), v.end(), out.data(), [](auto x) { return static_cast<To>(x); });
    return out;
}

}  // namespace sparse_detail

template <class T, SparseFormat F>
Array<std::int64_t> CompressedMatrix<T, F>::export_pointers() const {
    return sparse_detail::export_vector<std::int64_t>(ptr_);
}

template <class T, SparseFormat F>
Array<std::int64_t> CompressedMatrix<T, F>::export_indices() const {
    return sparse_detail::export_vector<std::int64_t>(ind_);
}

template <class T, SparseFormat F>
Array<T> CompressedMatrix<T, F>::export_values() const {
    return sparse_detail::export_vector<T>(values_);
}

template <class T, SparseFormat F>
std::string CompressedMatrix<T, F>::repr() const {
    return std::string(is_csr ? "csr_matrix(" : "csc_matrix(") + std::to_string(rows_) + " x " +
           std::to_string(cols_) + ", nnz=" + std::to_string(nnz()) + ")";
}

}  // namespace morvane
