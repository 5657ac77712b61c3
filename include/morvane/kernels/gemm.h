#pragma once
// C <- C + A*B on dense row-major matrices: A is M x K, B is K x N, C is M x N,
// with row strides exactly K, N and N elements. C overlaps neither A nor B.
//
// Every floating-point element of C receives its K updates in ascending k,
// each one fused multiply-add, starting from what C held: the same bits
// whichever kernel, blocking, vector width or thread count computes it.
// Integer products wrap around in two's complement; their order is free.

#include <cstddef>
#include <cstdint>

#include "morvane/kernels/share.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

/// Products of at most this many multiply-adds (M*N*K, wrapping) go straight
/// to the portable kernel whatever the instruction set.
inline constexpr std::uint64_t kSmallGemm = 4095;

/// What C holds when a product starts: values the product adds to
/// (Accumulate), or nothing of use (Fresh): every chain then starts from +0,
/// exactly as on a zero-filled C, and C may be uninitialised memory. A fresh
/// C is written without being read first.
enum class GemmStart : std::uint8_t { Accumulate, Fresh };

/// The dispatching entries of the products for the element types float,
/// double, std::int32_t and std::int64_t: they run the units of the active
/// kernel table and cut the work into chunks for the threads `share` lends. The only
/// failure is std::bad_alloc.
template <class T>
struct Products {
    /// The portable kernel for small products, otherwise the active
    /// instruction set's.
    static void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, const Share &share,
                     GemmStart start = GemmStart::Accumulate);

    /// The large-product path on the units of a chosen kernel table (see
    /// kernel_table()): lets tests pin every variant.
    static void gemm_on(const KernelTable &kernels, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                        std::size_t N, const Share &share, GemmStart start = GemmStart::Accumulate);

    /// y <- y + A*x for A (m x k, row stride lda) and contiguous x (k) and y
    /// (m). Each y[i] adds the products A[i][j]*x[j] in ascending j, every
    /// product rounded before its addition (no fusing); integers wrap. The
    /// vector kernels give each row its own lane, so the order holds.
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k, const Share &share);
    static void matvec_on(const KernelTable &kernels, const T *A, std::size_t lda, const T *x, T *y, std::size_t m,
                          std::size_t k, const Share &share);
};

extern template struct Products<float>;
extern template struct Products<double>;
extern template struct Products<std::int32_t>;
extern template struct Products<std::int64_t>;

}  // namespace morvane::kernels
