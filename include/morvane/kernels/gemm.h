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

namespace morvane::kernels {

/// Portable kernels for the baseline x86-64 instruction set.
void gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N);
void gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N);

/// Blocked kernels on 256-bit AVX2/FMA registers, run on the calling thread.
/// Only for processors where `gemm_isa_usable(GemmIsa::Avx2)`.
void gemm_f32_avx2(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N);
void gemm_f64_avx2(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N);

/// Blocked kernels on 512-bit AVX-512F registers, run on the calling thread.
/// Only for processors where `gemm_isa_usable(GemmIsa::Avx512)`.
void gemm_f32_avx512(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N);
void gemm_f64_avx512(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N);

/// Products of at most this many multiply-adds (M*N*K, wrapping) go straight
/// to the portable kernel without looking at the processor.
inline constexpr std::uint64_t kSmallGemm = 4095;

/// Work (multiply-adds) each thread must get for a product to be shared
/// with the worker pool: waking a worker costs tens of microseconds here.
inline constexpr std::size_t kParallelWork = std::size_t(1) << 21;
/// The same for matrix-vector products (elements of A).
inline constexpr std::size_t kParallelMatvecWork = std::size_t(1) << 18;

/// Whether a product may share its work with the worker pool (when it is
/// large) or must stay on the calling thread, e.g. because the caller is
/// already spreading many products across the pool.
enum class GemmThreads : std::uint8_t { Caller, Pool };

/// The entry points of the floating-point products: the portable kernel for
/// small products, otherwise the widest usable vector kernel, shared with the
/// worker pool when the product is large. The only failure is std::bad_alloc.
void dispatch_gemm_f32(const float *A, const float *B, float *C, std::size_t M, std::size_t K, std::size_t N);
void dispatch_gemm_f64(const double *A, const double *B, double *C, std::size_t M, std::size_t K, std::size_t N);

/// What C holds when a product starts: values the product adds to
/// (Accumulate), or nothing of use (Fresh): every chain then starts from +0,
/// exactly as on a zero-filled C, and C may be uninitialised memory. A fresh
/// C is written without being read first.
enum class GemmStart : std::uint8_t { Accumulate, Fresh };

/// Instruction sets a product can run on.
enum class GemmIsa : std::uint8_t { Portable, Avx2, Avx512 };

/// Whether both the processor and the operating system support `isa`.
bool gemm_isa_usable(GemmIsa isa);

/// What the dispatchers run for a product of at least kSmallGemm + 1
/// multiply-adds; detects the processor once per process.
GemmIsa select_gemm_kernel(std::size_t M, std::size_t K, std::size_t N);

/// The products for the element types float, double, std::int32_t and
/// std::int64_t, for templates over the element type.
template <class T>
struct ProductKernels {
    /// As dispatch_gemm_f32 and dispatch_gemm_f64, for every element type,
    /// with a thread policy and a start.
    static void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, GemmThreads threads,
                     GemmStart start = GemmStart::Accumulate);

    /// The large-product path on a chosen instruction set, which the caller
    /// has checked with gemm_isa_usable: lets tests pin every variant.
    static void gemm_on(GemmIsa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N,
                        GemmThreads threads, GemmStart start = GemmStart::Accumulate);

    /// y <- y + A*x for A (m x k, row stride lda) and contiguous x (k) and y
    /// (m). Each y[i] adds the products A[i][j]*x[j] in ascending j, every
    /// product rounded before its addition (no fusing); integers wrap. The
    /// vector kernels give each row its own lane, so the order holds.
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                       GemmThreads threads);
    static void matvec_on(GemmIsa isa, const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                          GemmThreads threads);
};

extern template struct ProductKernels<float>;
extern template struct ProductKernels<double>;
extern template struct ProductKernels<std::int32_t>;
extern template struct ProductKernels<std::int64_t>;

}  // namespace morvane::kernels
