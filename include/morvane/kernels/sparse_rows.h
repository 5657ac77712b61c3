#pragma once
// Rows of a compressed sparse row matrix times a dense row-major block.

#include <cstddef>
#include <cstdint>

namespace morvane::kernels {

/// For each of `rows` rows r, whose entries are index[t], values[t] for t in
/// [ptr[r], ptr[r+1]) (ptr[0] need not be 0), writes out[r*n + c] for c < n:
/// starting from +0, every entry in stored order adds
/// dense[index[t]*n + c] * values[t] (product rounded first, the product the
/// left operand of the addition) unless that dense element equals zero, so a
/// zero can neither bring in NaN nor change the sign of a zero sum. A sum
/// equal to zero is written as +0. Integers wrap. For T in std::int32_t,
/// std::int64_t, float and double and I in std::uint32_t and std::uint64_t;
/// runs the unit of the active kernel table, every one of which gives the
/// same bits.
template <class T, class I>
void sparse_rows_times_dense(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows,
                             const T *dense, std::size_t n, T *out) noexcept;

}  // namespace morvane::kernels
