#pragma once
// The kernels each instruction-set unit provides to the dispatcher, for the
// element types float, double, std::int32_t and std::int64_t.
//
//   gemm:   C (m x n, row stride ldc) += A (m x k, stride lda) * B (k x n,
//           stride ldb); a rectangle of a larger product is a call on offset
//           pointers. With `fresh`, C is not read: the chains start from +0.
//           The portable unit takes the strides K, N and N and always adds.
//   matvec: y (m) += A (m x k, stride lda) * x (k).
// Both run on the calling thread.

#include <cstddef>

namespace morvane::kernels {

/// Baseline x86-64 (gemm_portable.cpp).
template <class T>
struct PortableKernels {
    static void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N);
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
};

/// AVX2 and FMA (gemm_avx2.cpp).
template <class T>
struct Avx2Kernels {
    static void gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc, std::size_t m,
                     std::size_t k, std::size_t n, bool fresh);
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
};

/// AVX-512F (gemm_avx512.cpp).
template <class T>
struct Avx512Kernels {
    static void gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc, std::size_t m,
                     std::size_t k, std::size_t n, bool fresh);
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
};

}  // namespace morvane::kernels
