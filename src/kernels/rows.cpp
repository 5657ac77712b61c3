// The dispatching entries of the row kernels: the unit of active_isa().

#include "morvane/kernels/rows.h"

#include "morvane/kernels/isa.h"
#include "row_units.h"

namespace morvane::kernels {

// Off x86-64 the portable unit is the only one.
#if defined(__x86_64__)
namespace {
// The eliminations call these once per row, so the choice is read from a
// constant rather than asked for every time. Should a call come before the
// library's initialisation has set it, it still reads false and runs the
// portable unit, whose results are the same.
const bool use_avx2 = active_isa() >= Isa::Avx2;
}  // namespace

#define MORVANE_IF_AVX2(call) \
    if (use_avx2) return avx2::call
#else
#define MORVANE_IF_AVX2(call)
#endif

template <class T>
void sub_scaled(T *dst, const T *src, T m, std::size_t n) noexcept {
    MORVANE_IF_AVX2(sub_scaled(dst, src, m, n));
    portable::sub_scaled(dst, src, m, n);
}

template <class T>
void divide_row(T *dst, T d, std::size_t n) noexcept {
    MORVANE_IF_AVX2(divide_row(dst, d, n));
    portable::divide_row(dst, d, n);
}

template <class T>
void subtract_products(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                       std::size_t rows, std::size_t cols, std::size_t depth) noexcept {
    if (rows == 0 || cols == 0 || depth == 0) return;
    MORVANE_IF_AVX2(subtract_products(C, ldc, A, lda, B, ldb, rows, cols, depth));
    portable::subtract_products(C, ldc, A, lda, B, ldb, rows, cols, depth);
}

template <class T>
void project_out(const T *x, T *G, std::size_t m, T *r) noexcept {
    MORVANE_IF_AVX2(project_out(x, G, m, r));
    portable::project_out(x, G, m, r);
}

#undef MORVANE_IF_AVX2

MORVANE_ROWS_INSTANTIATE(float)
MORVANE_ROWS_INSTANTIATE(double)

}  // namespace morvane::kernels
