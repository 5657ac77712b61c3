/*
 * Declares the row kernels once per instruction set as function templates, and gathers each set
 * into a RowKernels<T> of function pointers. Only declarations stand here; the bodies are in the
 * unit sources, which must instantiate them explicitly with the macro at the end. A table asks a
 * namespace for row_kernels<T>(), and the dispatching entries then reach the kernels through the
 * active table.
 */
#pragma once
// What each instruction-set unit of the row kernels provides to the kernel
// tables (table_<isa>.cpp), for float and double.

#include <cstddef>

#include "morvane/kernels/table.h"

namespace morvane::kernels {

// Taking &sub_scaled<T> where only the declaration is visible leaves a reference for the linker,
// so a T that the unit does not instantiate fails at link time; the units cover float and double.
// The names resolve to the enclosing unit's templates, which hide the dispatchers outside.
// Otherwise the table would point back at the dispatcher and a call would never end.
#define MORVANE_ROW_UNIT_ENTRIES                                                                            \
    template <class T>                                                                                      \
    void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept;                                     \
    template <class T>                                                                                      \
    void divide_row(T *dst, T d, std::size_t n) noexcept;                                                   \
    template <class T>                                                                                      \
    void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb, \
                           std::size_t rows, std::size_t cols, std::size_t depth) noexcept;                 \
    template <class T>                                                                                      \
    void project_out(const T *x, T *G, std::size_t m, T *r) noexcept;                                       \
    template <class T>                                                                                      \
    RowKernels<T> row_kernels() noexcept {                                                                  \
        return {&sub_scaled<T>, &divide_row<T>, &subtract_products<T>, &project_out<T>};                    \
    }

/// Every processor (rows_portable.cpp).
namespace portable {
MORVANE_ROW_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2 (rows_avx2.cpp).
namespace avx2 {
// The widest row unit: tables beyond AVX2 take these kernels too.
MORVANE_ROW_UNIT_ENTRIES
}
#endif

#undef MORVANE_ROW_UNIT_ENTRIES

}  // namespace morvane::kernels

/// Instantiates, in the namespace where it stands, the row kernels' templates
/// for T: each unit provides the same four.
#define MORVANE_ROWS_INSTANTIATE(T)                                                                                   \
    template void sub_scaled<T>(T *, const T *, T, std::size_t) noexcept;                                             \
    template void divide_row<T>(T *, T, std::size_t) noexcept;                                                        \
    template void subtract_products<T>(T *, std::size_t, const T *, std::size_t, const T *, std::size_t, std::size_t, \
                                       std::size_t, std::size_t) noexcept;                                            \
    template void project_out<T>(const T *, T *, std::size_t, T *) noexcept;
