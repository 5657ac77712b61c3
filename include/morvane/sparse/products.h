#pragma once
// CSR products: matrix-vector and matrix-matrix.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "morvane/kernels/sparse_rows.h"
#include "morvane/parallel.h"
#include "morvane/sparse/storage.h"

namespace morvane {

namespace detail {

/// y[i] = sum over row i of values[k] * x[ind[k]], accumulated in stored order
/// in the arithmetic of T. `observe(i, y_i)` sees each result as it is written,
/// which lets a caller fold a pass over y into this one.
template <class T, class I, class Observe>
void csr_matvec(std::uint64_t rows, const std::uint64_t *ptr, const I *ind, const T *values, const T *x, T *y,
                Observe &&observe) {
    for (std::uint64_t i = 0; i < rows; ++i) {
        T sum = T(0);
        for (std::uint64_t k = ptr[i], end = ptr[i + 1]; k < end; ++k)
            sum = wrapping_add(wrapping_mul(values[k], x[ind[k]]), sum);
        y[i] = sum;
        observe(i, sum);
    }
}

/// Sorts the columns touched by one result row. Rows are short and their
/// first-touch order is nearly increasing, where insertion sort is fastest.
template <class I>
void sort_columns(I *first, I *last) {
    if (last - first > 32) {
        std::sort(first, last);
        return;
    }
    for (I *p = first + 1; p < last; ++p) {
        const I c = *p;
        I *q = p;
        for (; q > first && q[-1] > c; --q) *q = q[-1];
        *q = c;
    }
}

/// Replaces -0 by +0. Accumulating into a zero-filled row instead of opening
/// each column with its first product differs only in the sign of zero sums,
/// and a zero sum is not stored by the product, so it reads as +0.
template <class T>
void positive_zeros(T *row, std::uint64_t n) {
    if constexpr (std::is_floating_point_v<T>)
        for (std::uint64_t c = 0; c < n; ++c)
            if (row[c] == T(0)) row[c] = T(0);
}

}  // namespace detail

template <class T, SparseFormat F>
Array<T> CompressedMatrix<T, F>::matvec(const Array<T> &x) const
    requires is_csr
{
    if (x.ndim() != 1 || x.shape()[0] != cols_)
        throw std::invalid_argument("CsrMatrix::matvec: x must have length cols");
    Array<T> y(sparse_dense_shape({rows_}), Uninitialized{});
    ind_.visit([&](const auto *ind) {
        detail::csr_matvec(rows_, ptr_.data(), ind, values_.data(), x.data(), y.data(), [](std::uint64_t, T) {});
    });
    return y;
}

namespace detail {

/// The arrays of a CSR product under construction; indices in the width I of
/// the right operand's, whose column count the product shares.
template <class T, class I>
struct ProductRows {
    IndexVector ptr;
    SparseVector<I> ind;
    SparseVector<T> values;
    std::uint64_t count = 0;

    ProductRows(std::uint64_t rows, std::uint64_t capacity)
        : ptr(zero_pointers(rows)), ind(capacity), values(capacity) {}

    /// Appends one entry of the current row unless its value equals zero.
    void emit(I column, T v) {
        if (v == T(0)) return;
        if (count == ind.size()) {
            ind.resize(2 * count + 16);
            values.resize(2 * count + 16);
        }
        ind[count] = column;
        values[count] = v;
        ++count;
    }
    void end_row(std::uint64_t i) { ptr[i + 1] = count; }
};

/// Gustavson's row-by-row product of A (m rows) and B (n columns). For
/// result row i, the products b[k][c] * a[i][k] are added into column c in
/// the order A's row i and then B's row k are stored, the first one opening
/// the column; the row is emitted in increasing column order and exact zeros
/// are left out.
///
/// Only the columns a row touched are visited when it is emitted (sorted, not
/// scanned over the whole width), so the cost is O(flops + rows + nnz log nnz)
/// whatever the result's width. The dense accumulator is used while its size
/// stays within a constant factor of that work; a wider result gathers each
/// row's products and sorts them stably by column instead, which adds them in
/// the same order.
template <class T, class IA, class IB>
CsrMatrix<T> gustavson(std::uint64_t m, std::uint64_t n, std::size_t a_nnz, std::size_t b_nnz,
                       const std::uint64_t *a_ptr, const IA *a_ind, const T *a_val, const std::uint64_t *b_ptr,
                       const IB *b_ind, const T *b_val) {
    std::uint64_t flops = 0;
    for (std::size_t k = 0; k < a_nnz; ++k)
        if (__builtin_add_overflow(flops, b_ptr[a_ind[k] + 1] - b_ptr[a_ind[k]], &flops))
            flops = std::numeric_limits<std::uint64_t>::max();

    // The result has at most min(flops, m * n) entries. Sizing the output to
    // that bound (when it is not far beyond the inputs' size) spares the
    // copies of growing; pages past the final length are never touched.
    std::uint64_t bound = flops, cells;
    if (!__builtin_mul_overflow(m, n, &cells)) bound = std::min(bound, cells);
    const std::uint64_t inputs = 4 * (a_nnz + b_nnz) + (std::uint64_t(1) << 20);
    ProductRows<T, IB> out(m, bound <= inputs ? bound : 2 * a_nnz);

    std::uint64_t budget;
    if (__builtin_add_overflow(flops, m, &budget) || __builtin_add_overflow(budget, 8192, &budget))
        budget = std::numeric_limits<std::uint64_t>::max();
    if (n <= budget) {
        // Accumulator and marker of a column side by side: one cache line per touch.
        struct Slot {
            T value;
            std::uint64_t row;
        };
        SparseVector<Slot> slots(n);
        for (std::uint64_t c = 0; c < n; ++c) slots[c].row = std::numeric_limits<std::uint64_t>::max();
        SparseVector<IB> touched;
        for (std::uint64_t i = 0; i < m; ++i) {
            touched.clear();
            for (std::uint64_t ka = a_ptr[i]; ka < a_ptr[i + 1]; ++ka) {
                const std::uint64_t k = a_ind[ka];
                const T a = a_val[ka];
                for (std::uint64_t kb = b_ptr[k]; kb < b_ptr[k + 1]; ++kb) {
                    const IB c = b_ind[kb];
                    const T p = wrapping_mul(b_val[kb], a);
                    Slot &slot = slots[c];
                    if (slot.row == i) {
                        slot.value = wrapping_add(p, slot.value);
                    } else {
                        slot.row = i;
                        slot.value = p;
                        touched.push_back(c);
                    }
                }
            }
            sort_columns(touched.data(), touched.data() + touched.size());
            for (IB c : touched) out.emit(c, slots[c].value);
            out.end_row(i);
        }
    } else {
        std::vector<std::pair<IB, T>, MallocAllocator<std::pair<IB, T>>> products;
        for (std::uint64_t i = 0; i < m; ++i) {
            products.clear();
            for (std::uint64_t ka = a_ptr[i]; ka < a_ptr[i + 1]; ++ka) {
                const std::uint64_t k = a_ind[ka];
                for (std::uint64_t kb = b_ptr[k]; kb < b_ptr[k + 1]; ++kb)
                    products.emplace_back(b_ind[kb], wrapping_mul(b_val[kb], a_val[ka]));
            }
            std::stable_sort(products.begin(), products.end(),
                             [](const auto &x, const auto &y) { return x.first < y.first; });
            for (std::size_t s = 0; s < products.size();) {
                const IB c = products[s].first;
                T sum = products[s].second;
                for (++s; s < products.size() && products[s].first == c; ++s)
                    sum = wrapping_add(products[s].second, sum);
                out.emit(c, sum);
            }
            out.end_row(i);
        }
    }
    out.ind.resize(out.count);
    out.values.resize(out.count);
    return CsrMatrix<T>::from_parts(m, n, std::move(out.ptr), MinorIndex(std::move(out.ind)), std::move(out.values));
}

}  // namespace detail

template <class T, SparseFormat F>
CsrMatrix<T> CompressedMatrix<T, F>::matmul(const CsrMatrix<T> &b) const
    requires is_csr
{
    if (b.rows_ != cols_) throw std::invalid_argument("CsrMatrix::matmul: inner dims mismatch");
    return detail::building_matrix<T, F>(rows_, b.cols_, [&] {
        return ind_.visit([&](const auto *a_ind) {
            return b.ind_.visit([&](const auto *b_ind) {
                return detail::gustavson(rows_, b.cols_, nnz(), b.nnz(), ptr_.data(), a_ind, values_.data(),
                                         b.ptr_.data(), b_ind, b.values_.data());
            });
        });
    });
}

/// A @ D for a two-dimensional dense D: the same values as compressing D
/// (leaving out its zeros), multiplying with matmul and expanding the product,
/// computed without the two intermediate matrices. Each result element gets
/// its products D[k][c] * a in the order A's row is stored; an exact zero
/// result (of either sign) reads as +0, as an entry that is not stored does.
/// Rows are independent, so sharing them between threads changes nothing.
template <class T>
Array<T> sparse_times_dense(const CsrMatrix<T> &a, const Array<T> &d) {
    if (d.ndim() != 2) throw std::invalid_argument("sparse @ dense: dense operand must be 2-D");
    if (d.shape()[0] != a.cols()) throw std::invalid_argument("CsrMatrix::matmul: inner dims mismatch");
    const std::uint64_t m = a.rows(), n = d.shape()[1];
    Array<T> out(sparse_dense_shape({m, n}), Uninitialized{});
    const T *dd = d.data();
    T *od = out.data();
    const std::uint64_t *ptr = a.row_ptr().data();
    const T *values = a.values().data();
    std::size_t work;
    if (__builtin_mul_overflow(a.nnz() + m, n, &work)) work = std::numeric_limits<std::size_t>::max();
    const std::size_t helpers = detail::helpers_for(work, kParallelMatvecWork);
    // Several chunks per thread: they are claimed one at a time, which evens
    // out rows of unequal length and a helper that starts late.
    const std::size_t chunks = helpers == 0 ? 1 : 4 * (helpers + 1);
    a.col_ind().visit([&](const auto *a_ind) {
        share_chunks(chunks, helpers, [&](std::size_t k, std::size_t) {
            const std::uint64_t first = m / chunks * k + std::min<std::uint64_t>(k, m % chunks);
            const std::uint64_t last = first + m / chunks + (k < m % chunks ? 1 : 0);
            kernels::sparse_rows_times_dense(ptr + first, a_ind, values, last - first, dd, n, od + first * n);
        });
    });
    return out;
}

/// X @ B for a two-dimensional dense X, with the values of compressing X and
/// multiplying: result element (i, c) gets B[k][c] * X[i][k] for the non-zero
/// X[i][k] in increasing k.
template <class T>
Array<T> dense_times_sparse(const Array<T> &x, const CsrMatrix<T> &b) {
    if (x.ndim() != 2) throw std::invalid_argument("dense @ sparse: dense operand must be 2-D");
    if (x.shape()[1] != b.rows()) throw std::invalid_argument("CsrMatrix::matmul: inner dims mismatch");
    const std::uint64_t m = x.shape()[0], inner = x.shape()[1], n = b.cols();
    Array<T> out(sparse_dense_shape({m, n}));
    const T *xd = x.data();
    T *od = out.data();
    b.col_ind().visit([&](const auto *b_ind) {
        for (std::uint64_t i = 0; i < m; ++i) {
            T *row = od + i * n;
            for (std::uint64_t k = 0; k < inner; ++k) {
                const T xv = xd[i * inner + k];
                if (xv == T(0)) continue;
                for (std::uint64_t kb = b.row_ptr()[k]; kb < b.row_ptr()[k + 1]; ++kb)
                    row[b_ind[kb]] = wrapping_add(wrapping_mul(b.values()[kb], xv), row[b_ind[kb]]);
            }
            detail::positive_zeros(row, n);
        }
    });
    return out;
}

}  // namespace morvane
