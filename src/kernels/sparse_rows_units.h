#pragma once
// What each instruction-set unit of the sparse-rows kernel provides to the
// kernel tables (table_<isa>.cpp).

#include <cstddef>
#include <cstdint>

#include "morvane/kernels/sparse_rows.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

#define MORVANE_SPARSE_ROWS_UNIT_ENTRIES                                                                      \
    template <class T, class I>                                                                               \
    void sparse_rows_times_dense(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows, \
                                 const T *dense, std::size_t n, T *out) noexcept;                             \
    template <class T>                                                                                        \
    SparseRowKernels<T> sparse_row_kernels() noexcept {                                                       \
        return {&sparse_rows_times_dense<T, std::uint32_t>, &sparse_rows_times_dense<T, std::uint64_t>};      \
    }

/// Every processor, on 16-byte vectors (sparse_rows_portable.cpp).
namespace portable {
MORVANE_SPARSE_ROWS_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2, on 32-byte vectors (sparse_rows_avx2.cpp).
namespace avx2 {
MORVANE_SPARSE_ROWS_UNIT_ENTRIES
}
/// AVX-512F, on 64-byte vectors (sparse_rows_avx512.cpp).
namespace avx512 {
MORVANE_SPARSE_ROWS_UNIT_ENTRIES
}
#endif

#undef MORVANE_SPARSE_ROWS_UNIT_ENTRIES

}  // namespace morvane::kernels

/// Instantiates, in the namespace where it stands, the kernel for every
/// element and index type: each unit provides the same eight.
#define MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(T, I)                                                                    \
    template void sparse_rows_times_dense<T, I>(const std::uint64_t *, const I *, const T *, std::size_t, const T *, \
                                                std::size_t, T *) noexcept;
#define MORVANE_SPARSE_ROWS_INSTANTIATE                              \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(std::int32_t, std::uint32_t) \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(std::int32_t, std::uint64_t) \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(std::int64_t, std::uint32_t) \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(std::int64_t, std::uint64_t) \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(float, std::uint32_t)        \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(float, std::uint64_t)        \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(double, std::uint32_t)       \
    MORVANE_SPARSE_ROWS_INSTANTIATE_ONE(double, std::uint64_t)
