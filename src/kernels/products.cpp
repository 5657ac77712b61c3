// The dispatching entries of the products: which unit runs a product, and
// whether it runs whole on the calling thread or in chunks for the threads
// the caller lends.

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "morvane/kernels/gemm.h"
#include "morvane/kernels/isa.h"
#include "shared_product.h"
#include "gemm_units.h"

namespace morvane::kernels {

namespace {

/// Matrix-vector chunks are whole groups of rows of every unit.
constexpr std::size_t kMatvecRows = 16;

/// The portable kernel adds to C: a fresh C is cleared for it first.
template <class T>
void gemm_portable(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, GemmStart start) {
    if (start == GemmStart::Fresh) std::fill_n(C, M * N, T(0));
    PortableUnit<T>::gemm(A, B, C, M, K, N);
}

#if defined(__x86_64__)
/// The blocked product on the vector unit `Unit`.
template <class T, class Unit>
void gemm_vector(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, bool fresh,
                 const Share &share) {
    if (share.helpers == 0) Unit::gemm(A, K, B, N, C, N, M, K, N, fresh);
    else shared_product<T, Unit>(A, B, C, M, K, N, fresh, share);
}
#endif

}  // namespace

template <class T>
void Products<T>::gemm(const T *A, const T *B, T *C, std::size_t M, std::size_t K, std::size_t N, const Share &share,
                       GemmStart start) {
    const std::uint64_t product = std::uint64_t(M) * std::uint64_t(N) * std::uint64_t(K);  // wraps
    if (product <= kSmallGemm) return gemm_portable(A, B, C, M, K, N, start);
    gemm_on(active_isa(), A, B, C, M, K, N, share, start);
}

template <class T>
void Products<T>::gemm_on([[maybe_unused]] Isa isa, const T *A, const T *B, T *C, std::size_t M, std::size_t K,
                          std::size_t N, [[maybe_unused]] const Share &share, GemmStart start) {
#if defined(__x86_64__)
    if (isa != Isa::Portable && M != 0 && N != 0 && K != 0) {
        const bool fresh = start == GemmStart::Fresh;
        if (isa == Isa::Avx512) return gemm_vector<T, VectorUnit<Avx512Unit, T>>(A, B, C, M, K, N, fresh, share);
        return gemm_vector<T, VectorUnit<Avx2Unit, T>>(A, B, C, M, K, N, fresh, share);
    }
#endif
    gemm_portable(A, B, C, M, K, N, start);
}

template <class T>
void Products<T>::matvec(const T *A, std::size_t lda, const T *x, T *y, std::size_t m, std::size_t k,
                         const Share &share) {
    matvec_on(active_isa(), A, lda, x, y, m, k, share);
}

template <class T>
void Products<T>::matvec_on([[maybe_unused]] Isa isa, const T *A, std::size_t lda, const T *x, T *y, std::size_t m,
                            std::size_t k, const Share &share) {
    auto rows = [&](const T *a, T *out, std::size_t count) {
#if defined(__x86_64__)
        if (isa == Isa::Avx512) return VectorUnit<Avx512Unit, T>::matvec(a, lda, x, out, count, k);
        if (isa == Isa::Avx2) return VectorUnit<Avx2Unit, T>::matvec(a, lda, x, out, count, k);
#endif
        PortableUnit<T>::matvec(a, lda, x, out, count, k);
    };
    if (share.helpers == 0) return rows(A, y, m);
    const std::size_t band = round_up_to(ceil_div(m, kChunksPerThread * (share.helpers + 1)), kMatvecRows);
    share.run(ceil_div(m, band), [&](std::size_t chunk, std::size_t) {
        const std::size_t first = chunk * band;
        rows(A + first * lda, y + first, std::min(band, m - first));
    });
}

template struct Products<float>;
template struct Products<double>;
template struct Products<std::int32_t>;
template struct Products<std::int64_t>;

}  // namespace morvane::kernels
