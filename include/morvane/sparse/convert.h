/*
 * One set of templates serves both formats: ptr_[g] to ptr_[g + 1] bounds the entries of line g, a
 * row in CSR and a column in CSC, and the compile-time is_csr decides which axis the line number
 * and the stored minor index name. Loops over the indices run inside ind_.visit, so they are
 * instantiated for 32-bit and 64-bit indices alike. Changing format regroups the entries through
 * converted, whereas transposing only relabels the axes. The operations are const and leave the
 * source matrix as it was.
 */
#pragma once
// Read-side operations of the compressed matrices: dense expansion, format
// conversion, transpose, element access, the array exports and the printed form.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "morvane/slicing.h"
#include "morvane/sparse/storage.h"

namespace morvane {

template <class T, SparseFormat F>
Array<T> CompressedMatrix<T, F>::to_dense() const {
    // The array constructor rejects a size that overflows.
    Array<T> out(sparse_dense_shape({rows_, cols_}));
    T *data = out.data();
    ind_.visit([&](const auto *ind) {
        for (std::uint64_t g = 0; g < lines(); ++g)
            for (std::uint64_t k = ptr_[g]; k < ptr_[g + 1]; ++k) {
                const std::uint64_t i = is_csr ? g : ind[k];
                const std::uint64_t j = is_csr ? ind[k] : g;
                // Offsets are row-major for both formats: with 3 columns, a CSC entry in column 2
                // with stored index 1 lands at 1 * 3 + 2 = 5. Only stored entries are written; the
                // rest keep the zeros the array was made with.
                data[i * cols_ + j] = values_[k];
            }
    });
    return out;
}

template <class T, SparseFormat F>
typename CompressedMatrix<T, F>::Transposed CompressedMatrix<T, F>::converted() const {
    return detail::building_matrix<T, other_format>(rows_, cols_, [&] {
        IndexVector ptr;
        // The result's minor indices are this matrix's line numbers, so lines() sets their width,
        // not minor_extent(): a CSR matrix of 10 rows by 2^33 columns has 64-bit indices, its CSC
        // form 32-bit ones.
        MinorIndex ind = MinorIndex::empty_for(lines());
        SparseVector<T> values;
        ind_.visit([&](const auto *minor) {
            auto for_each_entry = [&](auto &&sink) {
                for (std::uint64_t g = 0; g < lines(); ++g)
                    for (std::uint64_t k = ptr_[g]; k < ptr_[g + 1]; ++k) sink(g, minor[k], values_[k]);
            };
            detail::regroup_by_minor<T>(minor_extent(), lines(), nnz(), for_each_entry, ptr, ind, values);
        });
        return Transposed(rows_, cols_, std::move(ptr), std::move(ind), std::move(values));
    });
}

template <class T, SparseFormat F>
CsrMatrix<T> CompressedMatrix<T, F>::to_csr() const {
    if constexpr (is_csr) return detail::building_matrix<T, F>(rows_, cols_, [&] { return *this; });
    else return converted();
}

template <class T, SparseFormat F>
CscMatrix<T> CompressedMatrix<T, F>::to_csc() const {
    if constexpr (is_csr) return converted();
    else return detail::building_matrix<T, F>(rows_, cols_, [&] { return *this; });
}

/// The transpose stores the same lines with the roles of the axes exchanged,
/// so its three arrays are copies of the source's.
template <class T, SparseFormat F>
typename CompressedMatrix<T, F>::Transposed CompressedMatrix<T, F>::transposed() const {
    // The minor extent is unchanged, so ind_ already has the right width.
    return detail::building_matrix<T, other_format>(cols_, rows_,
                                                    [&] { return Transposed(cols_, rows_, ptr_, ind_, values_); });
}

template <class T, SparseFormat F>
T CompressedMatrix<T, F>::at(std::int64_t i, std::int64_t j) const {
    // Both positions must be resolved before ptr_ is read, since line + 1 has to stay within it.
    const std::optional<std::uint64_t> ui = position_along(i, rows_), uj = position_along(j, cols_);
    if (!ui || !uj) throw std::out_of_range(is_csr ? "CsrMatrix::at OOB" : "CscMatrix::at OOB");
    const std::uint64_t line = is_csr ? *ui : *uj, wanted = is_csr ? *uj : *ui;
    return ind_.visit([&](const auto *ind) {
        const auto *first = ind + ptr_[line], *last = ind + ptr_[line + 1];
        // The search relies on ascending indices within each line.
        const auto *it = std::lower_bound(first, last, wanted,
                                          [](auto stored, std::uint64_t w) { return std::uint64_t(stored) < w; });
        return it != last && *it == wanted ? values_[static_cast<std::size_t>(it - ind)] : T(0);
    });
}

namespace detail {

/// A new one-dimensional array holding v[0, n) converted element by element
/// (empty for a matrix without stored entries).
template <class To, class From>
Array<To> export_vector(const From *v, std::size_t n) {
    // Can start uninitialized because the transform writes all n elements.
    Array<To> out(Shape{n}, Uninitialized{});
    std::transform(v, v + n, out.data(), [](From x) { return static_cast<To>(x); });
    return out;
}

}  // namespace detail

template <class T, SparseFormat F>
Array<std::int64_t> CompressedMatrix<T, F>::export_pointers() const {
    return detail::export_vector<std::int64_t>(ptr_.data(), ptr_.size());
}

template <class T, SparseFormat F>
Array<std::int64_t> CompressedMatrix<T, F>::export_indices() const {
    return ind_.visit([this](const auto *ind) { return detail::export_vector<std::int64_t>(ind, nnz()); });
}

template <class T, SparseFormat F>
Array<T> CompressedMatrix<T, F>::export_values() const {
    return detail::export_vector<T>(values_.data(), values_.size());
}

template <class T, SparseFormat F>
std::string CompressedMatrix<T, F>::repr() const {
    return std::string(is_csr ? "csr_matrix(" : "csc_matrix(") + std::to_string(rows_) + " x " + std::to_string(cols_) +
           ", nnz=" + std::to_string(nnz()) + ")";
}

}  // namespace morvane
