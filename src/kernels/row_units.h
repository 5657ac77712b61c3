#pragma once
// What each instruction-set unit of the row kernels provides to their
// dispatching entries (rows.cpp), for float and double.

#include <cstddef>

namespace morvane::kernels {

/// Every processor (rows_portable.cpp).
namespace portable {
template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept;
template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept;
template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept;
template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept;
}  // namespace portable

#if defined(__x86_64__)
/// AVX2 (rows_avx2.cpp); only where active_isa() is Isa::Avx2 or wider.
namespace avx2 {
template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept;
template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept;
template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept;
template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept;
}  // namespace avx2
#endif

}  // namespace morvane::kernels

/// Instantiates, in the namespace where it stands, the row kernels' templates
/// for T: each unit and the dispatching entries provide the same four.
#define MORVANE_ROWS_INSTANTIATE(T)                                                                                   \
    template void sub_scaled<T>(T *, const T *, T, std::size_t) noexcept;                                             \
    template void divide_row<T>(T *, T, std::size_t) noexcept;                                                        \
    template void subtract_products<T>(T *, std::size_t, const T *, std::size_t, const T *, std::size_t, std::size_t, \
                                       std::size_t, std::size_t) noexcept;                                            \
    template void project_out<T>(const T *, T *, std::size_t, T *) noexcept;
