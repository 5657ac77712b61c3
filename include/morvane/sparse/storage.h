#pragma once
// Compressed sparse matrices (CSR and CSC) and their two constructions: from
// coordinate triplets and from a dense two-dimensional array.
//
// Both formats are one template over the axis that is compressed. The major
// index of an entry is its row in a CSR matrix and its column in a CSC
// matrix, the minor index is the other one, and a line is the set of entries
// sharing one major index. Every matrix built here keeps these invariants:
// the pointer array has lines + 1 non-decreasing entries from 0 to nnz, minor
// indices are in range and strictly increasing within each line, and zeros
// are stored only where from_coo was told to keep them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvane/allocation_error.h"
#include "morvane/array.h"
#include "morvane/sparse/minor_index.h"
#include "morvane/wrapping.h"

namespace morvane {

enum class SparseFormat { Csr, Csc };

template <class T, SparseFormat F>
class CompressedMatrix;
template <class T>
using CsrMatrix = CompressedMatrix<T, SparseFormat::Csr>;
template <class T>
using CscMatrix = CompressedMatrix<T, SparseFormat::Csc>;

/// The shape of a dense array made from a sparse matrix or for one: sparse
/// matrices have no dense form with an extent of 0 (nor an empty index or
/// value export), whatever dense arrays allow.
inline Shape sparse_dense_shape(Shape shape) {
    for (std::size_t extent : shape)
        if (extent == 0) throw std::invalid_argument("Array: dimension cannot be 0");
    return shape;
}

namespace detail {

/// lines + 1 zeros. A line count of 2^64 - 1 would wrap the length to 0 and
/// leave later writes out of bounds, so the length is checked first.
inline IndexVector zero_pointers(std::uint64_t lines) {
    if (lines >= IndexVector().max_size()) throw std::length_error("pointer array longer than max_size()");
    return IndexVector(lines + 1, 0);
}

/// Runs build(), which makes the storage of a rows x cols matrix of format F
/// and element type T. Vectors it cannot have are reported as failures to
/// allocate that matrix; dense arrays made on the way keep their own report.
template <class T, SparseFormat F, class Build>
auto building_matrix(std::uint64_t rows, std::uint64_t cols, Build &&build) -> decltype(build()) {
    auto subject = [&] {
        return AllocationSubject(F == SparseFormat::Csr ? "a CSR matrix" : "a CSC matrix",
                                 std::vector<std::size_t>{rows, cols}, dtype_of<T>);
    };
    try {
        return std::forward<Build>(build)();
    } catch (const SizeTooLarge &) {
        throw;
    } catch (const OutOfMemory &) {
        throw;
    } catch (const std::length_error &) {
        throw SizeTooLarge(subject());
    } catch (const std::bad_array_new_length &) {
        throw SizeTooLarge(subject());
    } catch (const BlockRefused &e) {
        throw OutOfMemory(subject(), e.bytes());
    } catch (const std::bad_alloc &) {
        throw OutOfMemory(subject(), 0);
    }
}

/// Regroups entries, delivered by `for_each_entry(sink)` as sink(major, minor,
/// value) in increasing major order, into lines of the other axis. A counting
/// sort by minor index: entries that share a minor index keep their delivery
/// order, so the new minor indices (the old major ones) come out strictly
/// increasing in every new line. `for_each_entry` is called twice. The new
/// index array is stored in the width that suits `new_minor_extent`.
template <class T, class ForEach>
void regroup_by_minor(std::uint64_t new_lines, std::uint64_t new_minor_extent, std::size_t nnz,
                      ForEach &&for_each_entry, IndexVector &ptr, MinorIndex &ind, SparseVector<T> &values) {
    ptr = zero_pointers(new_lines);
    for_each_entry([&](std::uint64_t, std::uint64_t minor, T) { ++ptr[minor + 1]; });
    for (std::uint64_t g = 0; g < new_lines; ++g) ptr[g + 1] += ptr[g];
    values.resize(nnz);  // every position is written by the scatter below
    IndexVector next(ptr.begin(), ptr.end() - 1);
    with_index_width(new_minor_extent, [&](auto tag) {
        using I = typename decltype(tag)::type;
        SparseVector<I> out(nnz);
        for_each_entry([&](std::uint64_t major, std::uint64_t minor, T v) {
            std::uint64_t p = next[minor]++;
            out[p] = static_cast<I>(major);
            values[p] = v;
        });
        ind = MinorIndex(std::move(out));
    });
}

/// Sorts ind[b, e) ascending, stably, carrying values along. Lines are
/// usually short, where insertion sort (stable with a strict comparison) is
/// fastest; long ones are sorted through a permutation.
template <class I, class T>
void stable_sort_line(I *ind, T *values, std::size_t b, std::size_t e) {
    if (std::is_sorted(ind + b, ind + e)) return;
    if (e - b <= 32) {
        for (std::size_t p = b + 1; p < e; ++p) {
            const I h = ind[p];
            const T v = values[p];
            std::size_t q = p;
            for (; q > b && ind[q - 1] > h; --q) {
                ind[q] = ind[q - 1];
                values[q] = values[q - 1];
            }
            ind[q] = h;
            values[q] = v;
        }
        return;
    }
    std::vector<std::size_t> order(e - b);
    std::iota(order.begin(), order.end(), b);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return ind[x] < ind[y]; });
    SparseVector<I> sorted_ind(order.size());
    SparseVector<T> sorted_values(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        sorted_ind[k] = ind[order[k]];
        sorted_values[k] = values[order[k]];
    }
    std::copy(sorted_ind.begin(), sorted_ind.end(), ind + b);
    std::copy(sorted_values.begin(), sorted_values.end(), values + b);
}

}  // namespace detail

/// A sparse matrix stored by lines. Immutable once built: every operation
/// returns a new matrix or array, and no two matrices share storage.
template <class T, SparseFormat F>
class CompressedMatrix {
public:
    static constexpr bool is_csr = F == SparseFormat::Csr;
    using element_type = T;
    /// The same matrix type with the other axis compressed.
    static constexpr SparseFormat other_format = is_csr ? SparseFormat::Csc : SparseFormat::Csr;
    using Transposed = CompressedMatrix<T, other_format>;

    /// The empty rows x cols matrix.
    CompressedMatrix(std::uint64_t rows, std::uint64_t cols)
        : rows_(rows), cols_(cols),
          ptr_(detail::building_matrix<T, F>(rows, cols, [&] { return detail::zero_pointers(is_csr ? rows : cols); })),
          ind_(MinorIndex::empty_for(is_csr ? cols : rows)) {}

    /// Builds from triplets (row_ind[k], col_ind[k], values[k]). Entries with
    /// the same position are summed in input order in the arithmetic of T;
    /// with drop_zeros, an entry whose value (or running sum) equals zero is
    /// left out. Takes the three vectors over and releases them when done.
    static CompressedMatrix from_coo(std::uint64_t rows, std::uint64_t cols, IndexVector row_ind, IndexVector col_ind,
                                     SparseVector<T> values, bool drop_zeros);

    /// The same from triplets the caller keeps: the three arrays are only read.
    static CompressedMatrix from_coo_view(std::uint64_t rows, std::uint64_t cols,
                                          std::span<const std::uint64_t> row_ind,
                                          std::span<const std::uint64_t> col_ind, std::span<const T> values,
                                          bool drop_zeros);

    /// The non-zero elements of a two-dimensional array (NaN counts as non-zero).
    static CompressedMatrix from_dense(const Array<T> &a);

    std::uint64_t rows() const noexcept { return rows_; }
    std::uint64_t cols() const noexcept { return cols_; }
    std::size_t nnz() const noexcept { return values_.size(); }
    /// Number of lines: rows for CSR, columns for CSC.
    std::uint64_t lines() const noexcept { return is_csr ? rows_ : cols_; }
    /// Extent of the minor axis.
    std::uint64_t minor_extent() const noexcept { return is_csr ? cols_ : rows_; }

    const IndexVector &line_ptr() const noexcept { return ptr_; }
    const MinorIndex &minor_ind() const noexcept { return ind_; }
    const SparseVector<T> &values() const noexcept { return values_; }

    const IndexVector &row_ptr() const noexcept
        requires is_csr
    {
        return ptr_;
    }
    const MinorIndex &col_ind() const noexcept
        requires is_csr
    {
        return ind_;
    }
    const IndexVector &col_ptr() const noexcept
        requires(!is_csr)
    {
        return ptr_;
    }
    const MinorIndex &row_ind() const noexcept
        requires(!is_csr)
    {
        return ind_;
    }

    /// Takes parts that already satisfy every invariant, the index width
    /// included; for the algorithms of this subsystem.
    static CompressedMatrix from_parts(std::uint64_t rows, std::uint64_t cols, IndexVector ptr, MinorIndex ind,
                                       SparseVector<T> values) noexcept {
        return CompressedMatrix(rows, cols, std::move(ptr), std::move(ind), std::move(values));
    }

    // Conversions and element access (sparse/convert.h).
    Array<T> to_dense() const;
    CsrMatrix<T> to_csr() const;
    CscMatrix<T> to_csc() const;
    Transposed transposed() const;
    /// The element at row i, column j (zero where nothing is stored);
    /// negative indices count from the end.
    T at(std::int64_t i, std::int64_t j) const;
    Array<std::int64_t> export_pointers() const;
    Array<std::int64_t> export_indices() const;
    Array<T> export_values() const;
    std::string repr() const;

    // Products (sparse/products.h).
    Array<T> matvec(const Array<T> &x) const
        requires is_csr;
    CsrMatrix<T> matmul(const CsrMatrix<T> &b) const
        requires is_csr;

private:
    template <class, SparseFormat>
    friend class CompressedMatrix;

    static constexpr const char *from_coo_oob =
        is_csr ? "CsrMatrix::from_coo index out of bounds" : "CscMatrix::from_coo index out of bounds";

    /// The same matrix with the other axis compressed (a counting sort).
    Transposed converted() const;

    CompressedMatrix(std::uint64_t rows, std::uint64_t cols, IndexVector ptr, MinorIndex ind,
                     SparseVector<T> values) noexcept
        : rows_(rows), cols_(cols), ptr_(std::move(ptr)), ind_(std::move(ind)), values_(std::move(values)) {}

    std::uint64_t rows_;
    std::uint64_t cols_;
    IndexVector ptr_;
    MinorIndex ind_;
    SparseVector<T> values_;
};

template <class T, SparseFormat F>
CompressedMatrix<T, F> CompressedMatrix<T, F>::from_coo(std::uint64_t rows, std::uint64_t cols, IndexVector row_ind,
                                                        IndexVector col_ind, SparseVector<T> values, bool drop_zeros) {
    return from_coo_view(rows, cols, row_ind, col_ind, values, drop_zeros);
}

template <class T, SparseFormat F>
CompressedMatrix<T, F> CompressedMatrix<T, F>::from_coo_view(std::uint64_t rows, std::uint64_t cols,
                                                             std::span<const std::uint64_t> row_ind,
                                                             std::span<const std::uint64_t> col_ind,
                                                             std::span<const T> values, bool drop_zeros) {
    const std::size_t n = row_ind.size();
    if (col_ind.size() != n || values.size() != n) throw std::invalid_argument("COO triplets must have equal length");
    const std::uint64_t *major = is_csr ? row_ind.data() : col_ind.data();
    const std::uint64_t *minor = is_csr ? col_ind.data() : row_ind.data();
    const std::uint64_t lines = is_csr ? rows : cols, minor_extent = is_csr ? cols : rows;

    // Bounds, in triplet order, before anything is built; the same pass
    // notes whether the triplets already come sorted by (major, minor).
    bool in_order = true;
    for (std::size_t k = 0; k < n; ++k) {
        if (row_ind[k] >= rows || col_ind[k] >= cols) throw std::out_of_range(from_coo_oob);
        if (k > 0) in_order &= major[k - 1] < major[k] || (major[k - 1] == major[k] && minor[k - 1] <= minor[k]);
    }

    return detail::building_matrix<T, F>(rows, cols, [&] {
        // Line starts: a counting sort by major index.
        IndexVector ptr = detail::zero_pointers(lines);
        for (std::size_t k = 0; k < n; ++k) ++ptr[major[k] + 1];
        for (std::uint64_t g = 0; g < lines; ++g) ptr[g + 1] += ptr[g];

        return with_index_width(minor_extent, [&](auto tag) {
            using I = typename decltype(tag)::type;
            SparseVector<I> ind(n);  // written below before any read, up to the final count
            SparseVector<T> vals(n);

            // Compress line by line: a run of equal minor indices becomes one
            // entry whose value is the running sum, and zeros are dropped as they
            // arise. Reads triplet t from src_ind/src_vals, which may be ind and
            // vals themselves: the write position never passes the read position.
            auto compress = [&](const auto *src_ind, const T *src_vals) {
                std::size_t count = 0;
                std::uint64_t begin = 0;
                for (std::uint64_t g = 0; g < lines; ++g) {
                    const std::uint64_t end = ptr[g + 1];
                    const std::uint64_t line_start = count;
                    ptr[g] = line_start;
                    for (std::uint64_t t = begin; t < end; ++t) {
                        const I h = static_cast<I>(src_ind[t]);  // below the minor extent, so it fits
                        const T v = src_vals[t];
                        if (count > line_start && ind[count - 1] == h) {
                            vals[count - 1] = wrapping_add(v, vals[count - 1]);
                            if (drop_zeros && vals[count - 1] == T(0)) --count;
                            continue;
                        }
                        if (drop_zeros && v == T(0)) continue;
                        ind[count] = h;
                        vals[count] = v;
                        ++count;
                    }
                    begin = end;
                }
                ptr[lines] = count;
                return count;
            };

            std::size_t count;
            if (in_order) {
                count = compress(minor, values.data());
            } else {
                // Stable order by (major, minor): a scatter by major index, then
                // a stable sort of each line by minor index. Equal positions keep
                // their input order, which fixes the order in which duplicates
                // are summed. The line starts serve as the scatter's cursors and
                // are shifted back afterwards.
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint64_t p = ptr[major[k]]++;
                    ind[p] = static_cast<I>(minor[k]);
                    vals[p] = values[k];
                }
                for (std::uint64_t g = lines; g > 0; --g) ptr[g] = ptr[g - 1];
                ptr[0] = 0;
                for (std::uint64_t g = 0; g < lines; ++g)
                    detail::stable_sort_line(ind.data(), vals.data(), ptr[g], ptr[g + 1]);
                count = compress(ind.data(), vals.data());
            }
            if (count != n) {
                ind.resize(count);
                vals.resize(count);
                ind.shrink_to_fit();
                vals.shrink_to_fit();
            }
            return CompressedMatrix(rows, cols, std::move(ptr), MinorIndex(std::move(ind)), std::move(vals));
        });
    });
}

template <class T, SparseFormat F>
CompressedMatrix<T, F> CompressedMatrix<T, F>::from_dense(const Array<T> &a) {
    if (a.ndim() != 2) throw std::invalid_argument("from_dense requires 2-D");
    if (a.size() == 0) throw std::invalid_argument("from_dense: empty matrix not supported");
    const std::uint64_t R = a.shape()[0], C = a.shape()[1];
    const std::uint64_t s0 = a.strides()[0], s1 = a.strides()[1];
    const T *data = a.data();

    std::size_t nnz = 0;
    for (std::uint64_t i = 0; i < R; ++i)
        for (std::uint64_t j = 0; j < C; ++j) nnz += data[i * s0 + j * s1] != T(0);

    // Row-major scan: entries arrive sorted by row, then column.
    auto for_each_entry = [&](auto &&sink) {
        for (std::uint64_t i = 0; i < R; ++i)
            for (std::uint64_t j = 0; j < C; ++j) {
                const T x = data[i * s0 + j * s1];
                if (x != T(0)) sink(i, j, x);
            }
    };

    return detail::building_matrix<T, F>(R, C, [&] {
        IndexVector ptr;
        MinorIndex ind = MinorIndex::empty_for(is_csr ? C : R);
        SparseVector<T> vals;
        if constexpr (is_csr) {
            ptr = detail::zero_pointers(R);
            with_index_width(C, [&](auto tag) {
                using I = typename decltype(tag)::type;
                SparseVector<I> cols_of(nnz);
                vals.resize(nnz);
                std::size_t count = 0;
                for_each_entry([&](std::uint64_t i, std::uint64_t j, T x) {
                    cols_of[count] = static_cast<I>(j);
                    vals[count] = x;
                    ptr[i + 1] = ++count;
                });
                ind = MinorIndex(std::move(cols_of));
            });
            for (std::uint64_t i = 0; i < R; ++i) ptr[i + 1] = std::max(ptr[i + 1], ptr[i]);
        } else {
            detail::regroup_by_minor<T>(C, R, nnz, for_each_entry, ptr, ind, vals);
        }
        return CompressedMatrix(R, C, std::move(ptr), std::move(ind), std::move(vals));
    });
}

}  // namespace morvane
