#pragma once
// What each instruction-set unit of the products provides to their
// dispatching entries (products.cpp), for the element types float, double,
// std::int32_t and std::int64_t. All of it runs on the calling thread; the
// entries cut work into chunks for other threads.

#include <cstddef>

namespace morvane::kernels {

/// Every processor (gemm_portable.cpp).
template <class T>
struct PortableUnit {
    /// C (M x N) += A (M x K) * B (K x N), row strides K, N and N.
    static void gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N);
    /// y (m) += A (m x k, row stride lda) * x (k).
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
};

/// Block sizes of a unit's blocked product: MR x NR register tiles, blocks of
/// MC rows of A, KC depths, NC columns of B.
struct GemmBlocking {
    std::size_t MR, NR, MC, KC, NC;
};

/// Names of the vector units: AVX2 and FMA (gemm_avx2.cpp), AVX-512F
/// (gemm_avx512.cpp). Tags only, never defined.
struct Avx2Unit;
struct Avx512Unit;

/// The kernels of a vector unit, each unit compiled for its own instruction
/// set (the members are defined in vector_unit.h, instantiated by the unit).
template <class Unit, class T>
struct VectorUnit {
    /// C (m x n, row stride ldc) += A (m x k, stride lda) * B (k x n, stride
    /// ldb), the whole blocked product; with `fresh`, C is not read and the
    /// chains start from +0 (k >= 1).
    static void gemm(const T *A, std::size_t lda, const T *B, std::size_t ldb, T *C, std::size_t ldc, std::size_t m,
                     std::size_t k, std::size_t n, bool fresh);
    static GemmBlocking blocking();
    /// Depths [0, kc) x columns [0, nc) of B into the panel layout `macro`
    /// reads (kc x round_up(nc, NR) elements).
    static void pack_b(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *packed_b);
    /// C (mc x nc) += A (mc x kc, mc <= MC) * a packed B block; packs A into
    /// `packed_a` (MC x KC elements) first. With `fresh` the block's chains
    /// start from +0.
    static void macro(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b, std::size_t nc,
                      T *C, std::size_t ldc, bool fresh, T *packed_a);
    /// y (m) += A (m x k, row stride lda) * x (k).
    static void matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
};

}  // namespace morvane::kernels
