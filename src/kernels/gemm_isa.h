#pragma once
// Entry points of the instruction-set units for the dispatcher: C (m x n, row
// stride ldc) += A (m x k, row stride lda) * B (k x n, row stride ldb) on the
// calling thread. A rectangle of a larger product is a call on offset pointers.

#include <cstddef>
#include <cstdint>

namespace morvane::kernels {

/// Signature shared by every blocked entry point.
template <class T>
using GemmBlock = void(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc,
                       std::size_t m, std::size_t k, std::size_t n);

// gemm_avx2.cpp: AVX2 and FMA
GemmBlock<float> gemm_block_avx2;
GemmBlock<double> gemm_block_avx2;
GemmBlock<std::int32_t> gemm_block_avx2;
GemmBlock<std::int64_t> gemm_block_avx2;

// gemm_avx512.cpp: AVX-512F
GemmBlock<float> gemm_block_avx512;
GemmBlock<double> gemm_block_avx512;
GemmBlock<std::int32_t> gemm_block_avx512;
GemmBlock<std::int64_t> gemm_block_avx512;

}  // namespace morvane::kernels
