#pragma once
// Matrix products of arrays. An array of more than two dimensions is a stack
// of matrices (of vectors, for the x of matvec) whose leading batch dimensions
// broadcast against the other operand's.

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "morvane/array.h"
#include "morvane/kernels/gemm.h"
#include "morvane/kernels/multiply_add.h"
#include "morvane/parallel.h"
#include "morvane/rounding.h"
#include "morvane/strided.h"

namespace morvane {

/// Broadcast of two batch shapes aligned at their right ends.
inline Shape broadcast_batch(const Shape &a, const Shape &b) {
    return broadcast_extents(a, b, "matmul: incompatible batch shapes");
}

/// The first `d` extents of an array's shape: its batch shape.
template <class T>
Shape leading_shape(const Array<T> &a, std::size_t d) {
    return Shape(a.shape().begin(), a.shape().begin() + static_cast<std::ptrdiff_t>(d));
}

/// An operand's stride at each position of a result batch of length L, where
/// its first d dimensions sit right-aligned (0 where it is broadcast).
template <class T>
Shape batch_strides(const Array<T> &a, std::size_t d, std::size_t L) {
    return broadcast_steps(std::span(a.shape()).first(d), std::span(a.strides()).first(d), L);
}

/// Calls f(t, offsets) for the flat batch indices t in [first, last), in
/// row-major order (last batch dimension fastest); offsets[n] is the
/// element offset of operand n's slice, from its batch strides.
template <std::size_t Operands, class F>
void for_each_slice(const Shape &batch, const std::array<Shape, Operands> &strides, std::size_t first, std::size_t last,
                    const F &f) {
    std::array<std::span<const std::size_t>, Operands> steps;
    for (std::size_t n = 0; n < Operands; ++n) steps[n] = strides[n];
    walk_positions<std::size_t, Operands>(batch, steps, {}, first, last, f);
}

/// for_each_slice over the whole batch, with f(t, offsets, share): the
/// threads each slice's kernel may use, as decide_sharing settles it. Runs of
/// consecutive slices are shared between the caller and the worker pool, each
/// slice computed on its thread alone, or the slices follow one another and
/// each may use the pool itself.
template <std::size_t Operands, class F>
void for_each_slice_shared(const Shape &batch, const std::array<Shape, Operands> &strides, std::size_t slice_work,
                           std::size_t min_work, const F &f) {
    constexpr std::size_t runs_per_thread = 4;
    const std::size_t count = saturating_count(batch);
    const Sharing sharing = decide_sharing(count, slice_work, min_work);
    if (sharing.across == 0) {
        const kernels::Share share = pool_share(sharing.within);
        for_each_slice(batch, strides, 0, count, [&](std::size_t t, const auto &offsets) { f(t, offsets, share); });
        return;
    }
    const std::size_t wanted = runs_per_thread * (sharing.across + 1);
    const std::size_t run = ceil_div(count, wanted);
    share_chunks(ceil_div(count, run), sharing.across, [&](std::size_t k, std::size_t) {
        const std::size_t first = k * run, last = first + run < count ? first + run : count;
        for_each_slice(batch, strides, first, last,
                       [&](std::size_t t, const auto &offsets) { f(t, offsets, kernels::Share{}); });
    });
}

/// C (M x N, contiguous) += A * B for one slice of each operand, read through
/// the operands' strides, in the order of the kernels: i, p, j, so every
/// element gets its K updates in ascending p. For operands that are not
/// row-major (which the kernels cannot take).
template <class T>
void strided_product(const Array<T> &A, std::size_t a_off, const Array<T> &B, std::size_t b_off, T *C, std::size_t M,
                     std::size_t K, std::size_t N) {
    const std::size_t a = A.ndim(), b = B.ndim();
    const std::size_t ai = A.strides()[a - 2], ap = A.strides()[a - 1];
    const std::size_t bp = B.strides()[b - 2], bj = B.strides()[b - 1];
    for (std::size_t i = 0; i < M; ++i)
        for (std::size_t p = 0; p < K; ++p) {
            const T v = A.data()[a_off + i * ai + p * ap];
            for (std::size_t j = 0; j < N; ++j)
                C[i * N + j] = kernels::fused_multiply_add(v, B.data()[b_off + p * bp + j * bj], C[i * N + j]);
        }
}

/// A.matmul(B) with the slice products handed to gemm(A, B, C, M, K, N,
/// share, start) for row-major operands; tests pass a gemm pinned to one
/// kernel. Row-major products write every element of C once, from +0, so C
/// is not cleared beforehand.
template <class T, class Gemm>
Array<T> matmul_with(const Array<T> &A, const Array<T> &B, const Gemm &gemm) {
    static_assert(!std::is_same_v<T, bool>);
    constexpr bool floating = std::is_floating_point_v<T>;
    const std::size_t a = A.ndim(), b = B.ndim();
    if (a < 2 || b < 2) throw std::invalid_argument("matmul requires >=2-D");
    const std::size_t M = A.shape()[a - 2], K = A.shape()[a - 1], N = B.shape()[b - 1];
    if (B.shape()[b - 2] != K)
        throw std::invalid_argument(floating ? "matmul inner dims mismatch" : "matmul inner dims");
    const bool row_major = A.is_c_contiguous() && B.is_c_contiguous();
    if (floating && a == 2 && b == 2) {
        if (std::is_same_v<T, double> && !row_major) throw std::invalid_argument("matmul requires contiguous RowMajor");
        if (M == 0 || N == 0 || K == 0) return Array<T>({M, N});  // nothing to compute, or sums of nothing
        if (!row_major) {
            Array<T> C({M, N});
            strided_product(A, 0, B, 0, C.data(), M, K, N);
            return C;
        }
        Array<T> C({M, N}, Uninitialized{});
        std::size_t work;
        if (__builtin_mul_overflow(M * K, N, &work)) work = SIZE_MAX;
        gemm(A.data(), B.data(), C.data(), M, K, N, share_for(work, kParallelProductWork), kernels::GemmStart::Fresh);
        return C;
    }

    const Shape batch = broadcast_batch(leading_shape(A, a - 2), leading_shape(B, b - 2));
    Shape shape = batch;
    shape.push_back(M);
    shape.push_back(N);
    if (saturating_count(shape) == 0 || K == 0) return Array<T>(shape);  // nothing to compute, or sums of nothing
    Array<T> C = row_major ? Array<T>(shape, Uninitialized{}) : Array<T>(shape);
    const std::size_t L = batch.size();
    const std::array<Shape, 2> strides = {batch_strides(A, a - 2, L), batch_strides(B, b - 2, L)};
    std::size_t work;
    if (__builtin_mul_overflow(M * K, N, &work)) work = SIZE_MAX;
    for_each_slice_shared(batch, strides, work, kParallelProductWork,
                          [&](std::size_t t, const std::array<std::size_t, 2> &off, const kernels::Share &share) {
                              T *c = C.data() + t * M * N;
                              if (row_major)
                                  gemm(A.data() + off[0], B.data() + off[1], c, M, K, N, share,
                                       kernels::GemmStart::Fresh);
                              else strided_product(A, off[0], B, off[1], c, M, K, N);
                          });
    return C;
}

template <class T>
Array<T> Array<T>::matmul(const Array &other) const
    requires(!std::is_same_v<T, bool>)
{
    return matmul_with(*this, other, kernels::Products<T>::gemm);
}

/// y (m, contiguous) += rows of one A slice times one x slice, both read
/// through their strides; for operands that are not row-major.
template <class T>
void strided_matvec(const Array<T> &A, std::size_t a_off, const Array<T> &x, std::size_t x_off, T *y, std::size_t m,
                    std::size_t k) {
    const std::size_t a = A.ndim();
    const std::size_t ai = A.strides()[a - 2], aj = A.strides()[a - 1], xj = x.strides()[x.ndim() - 1];
    for (std::size_t i = 0; i < m; ++i) {
        T sum = y[i];
        for (std::size_t j = 0; j < k; ++j)
            sum = kernels::multiply_then_add(A.data()[a_off + i * ai + j * aj], x.data()[x_off + j * xj], sum);
        y[i] = sum;
    }
}

/// A.matvec(x) with the slice products handed to matvec(A, lda, x, y, m, k,
/// share) for row-major operands; tests pass one pinned to one kernel.
template <class T, class Matvec>
Array<T> matvec_with(const Array<T> &A, const Array<T> &x, const Matvec &matvec) {
    static_assert(!std::is_same_v<T, bool>);
    const std::size_t a = A.ndim(), n = x.ndim();
    if (a < 2) throw std::invalid_argument("matvec: A must be >=2-D");
    if (n < 1) throw std::invalid_argument("matvec: x must be >=1-D");
    const std::size_t M = A.shape()[a - 2], K = A.shape()[a - 1];
    if (n == 1 && x.shape()[0] != K) throw std::invalid_argument("matvec inner dims");
    if (n > 1 && x.shape()[n - 1] != K) throw std::invalid_argument("matvec inner dims (batched)");

    // A lone vector has no batch dimensions: it serves every slice of A.
    const std::size_t x_batch = n - 1;
    const Shape batch = broadcast_batch(leading_shape(A, a - 2), leading_shape(x, x_batch));
    Shape shape = batch;
    shape.push_back(M);
    Array<T> y(shape);
    if (y.size() == 0 || K == 0) return y;  // nothing to compute, or sums of nothing
    const std::size_t L = batch.size();
    const std::array<Shape, 2> strides = {batch_strides(A, a - 2, L), batch_strides(x, x_batch, L)};
    const bool row_major = A.is_c_contiguous() && x.is_c_contiguous();
    std::size_t work;
    if (__builtin_mul_overflow(M, K, &work)) work = SIZE_MAX;
    for_each_slice_shared(batch, strides, work, kParallelMatvecWork,
                          [&](std::size_t t, const std::array<std::size_t, 2> &off, const kernels::Share &share) {
                              T *out = y.data() + t * M;
                              if (row_major) matvec(A.data() + off[0], K, x.data() + off[1], out, M, K, share);
                              else strided_matvec(A, off[0], x, off[1], out, M, K);
                          });
    return y;
}

template <class T>
Array<T> Array<T>::matvec(const Array &x) const
    requires(!std::is_same_v<T, bool>)
{
    return matvec_with(*this, x, kernels::Products<T>::matvec);
}

}  // namespace morvane
