#pragma once
// The kernels of one instruction set, gathered in one table: every entry
// point of every kernel family, filled once per instruction set
// (src/kernels/table_<isa>.cpp), where a family without a unit of its own
// on that instruction set takes the next narrower one's. The dispatching
// entries read the table of active_isa(), chosen once; tests ask for the
// table of any instruction set the processor supports.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/kernels/elementwise.h"
#include "morvane/kernels/extreme.h"
#include "morvane/kernels/isa.h"
#include "morvane/kernels/rotations.h"

namespace morvane::kernels {

/// A family's entries for each element type of Ts: of<T>() picks T's.
template <template <class> class Family, class... Ts>
struct PerType : Family<Ts>... {
    template <class T>
    const Family<T> &of() const noexcept {
        return *this;
    }
};

/// The extreme scan (extreme.h).
template <class T>
struct ExtremeKernels {
    T (*first_extreme)(const T *data, std::size_t n, Extreme which) noexcept;
};

/// The in-order sum's vector prefix (in_order_sum.h), for float and double.
template <class T>
struct InOrderSumKernels {
    std::size_t (*in_order_sum_prefix)(const T *data, std::size_t n, double &acc) noexcept;
};

/// Sparse rows times a dense block (sparse_rows.h), for 32- and 64-bit
/// indices.
template <class T>
struct SparseRowKernels {
    template <class I>
    using Entry = void (*)(const std::uint64_t *ptr, const I *index, const T *values, std::size_t rows, const T *dense,
                           std::size_t n, T *out) noexcept;
    Entry<std::uint32_t> by_u32;
    Entry<std::uint64_t> by_u64;

    template <class I>
    Entry<I> times_dense() const noexcept {
        if constexpr (std::is_same_v<I, std::uint32_t>) return by_u32;
        else return by_u64;
    }
};

/// The row kernels of the eliminations and of QR (rows.h), for float and
/// double.
template <class T>
struct RowKernels {
    void (*sub_scaled)(T *dst, const T *src, T m, std::size_t n) noexcept;
    void (*divide_row)(T *dst, T d, std::size_t n) noexcept;
    void (*subtract_products)(T *C, std::size_t ldc, const T *A, std::size_t lda, const T *B, std::size_t ldb,
                              std::size_t rows, std::size_t cols, std::size_t depth) noexcept;
    void (*project_out)(const T *x, T *G, std::size_t m, T *r) noexcept;
};

/// Block sizes of a unit's blocked product: MR x NR register tiles, blocks of
/// MC rows of A, KC depths, NC columns of B.
struct GemmBlocking {
    std::size_t MR, NR, MC, KC, NC;
};

/// The products (gemm.h) on the calling thread, for float, double,
/// std::int32_t and std::int64_t; the dispatching entries cut work into
/// chunks for other threads.
template <class T>
struct ProductKernels {
    /// C (M x N) += A (M x K) * B (K x N), row strides K, N and N; with
    /// `fresh`, C is not read and every chain starts from +0.
    void (*gemm)(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh);
    /// y (m) += A (m x k, row stride lda) * x (k).
    void (*matvec)(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k);
    /// The pieces of the blocked product, which threads can share; null
    /// where the unit has no blocked product (then gemm runs whole).
    GemmBlocking blocking;
    /// Depths [0, kc) x columns [0, nc) of B into the panel layout `macro`
    /// reads (kc x round_up(nc, NR) elements).
    void (*pack_b)(const T *B, std::size_t ldb, std::size_t kc, std::size_t nc, T *packed_b);
    /// C (mc x nc) += A (mc x kc, mc <= MC) * a packed B block; packs A into
    /// `packed_a` (MC x KC elements) first. With `fresh` the block's chains
    /// start from +0.
    void (*macro)(const T *A, std::size_t lda, std::size_t mc, std::size_t kc, const T *packed_b, std::size_t nc, T *C,
                  std::size_t ldc, bool fresh, T *packed_a);
};

/// The packed elimination update (elimination_update.h) on the calling
/// thread, for float and double: the tile shape and the three steps.
template <class T>
struct EliminationUpdateUnit {
    /// Rows and columns of a register tile: packed panels come in these.
    std::size_t MR, NR;
    /// Rows [0, m) x depths [0, kc) of A (row stride lda) as MR-row panels,
    /// round_up(m, MR) x kc elements.
    void (*pack_a)(const T *A, std::size_t lda, std::size_t m, std::size_t kc, T *dst);
    /// Depths [0, kc) x columns [0, n) of B (row stride ldb) as NR-column
    /// panels, kc x round_up(n, NR) elements.
    void (*pack_b)(const T *B, std::size_t ldb, std::size_t kc, std::size_t n, T *dst);
    /// C (m x n, row stride ldc) loses packed A (m x kc) times packed B (kc x n).
    void (*block)(std::size_t kc, const T *packed_a, std::size_t m, const T *packed_b, std::size_t n, T *C,
                  std::size_t ldc);
    /// Columns in one block of back_substitute.
    std::size_t chain_width;
    /// From the last row up, row i of X (n rows of chain_width, stored one
    /// after the other) loses U[i][k]*X[k] for k = i+1 .. n-1 in ascending
    /// order, then is divided by U[i][i] (U: row stride ldu).
    void (*back_substitute)(const T *U, std::size_t ldu, T *X, std::size_t n);
};

/// The kernels of the Jacobi iteration (rotations.h).
struct RotationKernels {
    void (*rotate)(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) noexcept;
    RotatedLargest (*rotate_and_search)(double *x, double *y, double c, double s, std::size_t n, std::size_t zero,
                                        std::size_t from_x, std::size_t from_y) noexcept;
    void (*apply_rotations)(double *R, std::size_t ld, std::size_t width, const PlaneRotation *rot,
                            std::size_t count) noexcept;
    Largest (*largest_magnitude)(const double *x, std::size_t n) noexcept;
    std::size_t (*first_to_revisit)(const double *a, const double *b, const double *least, const std::size_t *at,
                                    std::size_t ca, std::size_t cb, std::size_t n) noexcept;
};

/// The transpose (transpose.h) of elements of U's width, whatever their
/// type: they are only moved.
template <class U>
struct TransposeKernels {
    void (*transpose)(const void *in, std::size_t s0, std::size_t s1, void *out, std::size_t ldo, std::size_t r,
                      std::size_t c) noexcept;
};

/// Every kernel entry point of one instruction set.
struct KernelTable {
    Isa isa;
    PerType<ElementwiseKernels, std::int32_t, std::int64_t, float, double> elementwise;
    PerType<ExtremeKernels, std::int32_t, std::int64_t, float, double> extreme;
    PerType<InOrderSumKernels, float, double> in_order_sum;
    PerType<SparseRowKernels, std::int32_t, std::int64_t, float, double> sparse_rows;
    PerType<ProductKernels, std::int32_t, std::int64_t, float, double> products;
    PerType<RowKernels, float, double> rows;
    PerType<EliminationUpdateUnit, float, double> packed_update;
    RotationKernels rotations;
    PerType<TransposeKernels, std::uint8_t, std::uint32_t, std::uint64_t> transpose;
};

/// The table of `isa`'s kernels, filled on the first request. Throws
/// std::invalid_argument when this build has no kernels for `isa`, or when
/// this processor and operating system cannot run them (wider than
/// active_isa()).
const KernelTable &kernel_table(Isa isa);

/// The table of active_isa(), chosen on the first call and kept for the life
/// of the process: what every dispatching entry runs.
const KernelTable &active_kernels() noexcept;

}  // namespace morvane::kernels
