// The dispatching entries of the products: which unit runs a product, and
// whether it runs whole on the calling thread or in chunks for the threads
// the caller lends.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "morvane/kernels/gemm.h"
#include "morvane/kernels/table.h"
#include "shared_product.h"
#include "tables.h"

namespace morvane::kernels {

namespace {

/// Matrix-vector chunks are whole groups of rows of every unit.
constexpr std::size_t kMatvecRows = 16;

}  // namespace

template <class T>
void Products<T>::gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, const Share &share,
                       GemmStart start) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_on(portable_kernels(), A, B, C, M, K, N, share, start);
    gemm_on(active_kernels(), A, B, C, M, K, N, share, start);
}

template <class T>
void Products<T>::gemm_on(const KernelTable &kernels, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                          std::size_t N, const Share &share, GemmStart start) {
    const ProductKernels<T> &unit = kernels.products.of<T>();
    const bool fresh = start == GemmStart::Fresh;
    // A unit without a blocked product, or an empty product, runs whole on
    // the calling thread.
    if (share.helpers == 0 || unit.macro == nullptr || M == 0 || N == 0 || K == 0)
        return unit.gemm(A, B, C, M, K, N, fresh);
    shared_product(unit, A, B, C, M, K, N, fresh, share);
}

template <class T>
void Products<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                         const Share &share) {
    matvec_on(active_kernels(), A, lda, x, y, m, k, share);
}

template <class T>
void Products<T>::matvec_on(const KernelTable &kernels, const T *A, std::size_t lda, const T *x, T *y, std::size_t m,
                            std::size_t k, const Share &share) {
    const ProductKernels<T> &unit = kernels.products.of<T>();
    if (share.helpers == 0) return unit.matvec(A, lda, x, y, m, k);
    const std::size_t band = round_up_to(ceil_div(m, kChunksPerThread * (share.helpers + 1)), kMatvecRows);
    share.run(ceil_div(m, band), [&](std::size_t chunk, std::size_t) {
        const std::size_t first = chunk * band;
        unit.matvec(A + first * lda, lda, x, y + first, std::min(band, m - first), k);
    });
}

template struct Products<float>;
template struct Products<double>;
template struct Products<std::int32_t>;
template struct Products<std::int64_t>;

}  // namespace morvane::kernels
