#pragma once
// Sums in index order: the accumulator type, the in-order sum of a
// contiguous run (at vector speed where that keeps its bits), and the sums
// of a reduction's chunks, on the calling thread or on the pool.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "morvane/kernels/in_order_sum.h"
#include "morvane/parallel.h"
#include "morvane/thread_pool.h"

namespace morvane {

/// The type a sum of T accumulates in: f32 data is summed in double, so that
/// long sums keep f32's precision instead of losing every addend smaller than
/// the running total's last bit; bool data count their true elements; other
/// types sum in their own type.
template <class T>
using sum_accumulator_t =
    std::conditional_t<std::is_same_v<T, float>, double, std::conditional_t<std::is_same_v<T, bool>, std::int64_t, T>>;

/// start + data[0] + ... + data[n-1], added in index order in the
/// accumulator type (integers wrap). Wrapping addition is associative, so
/// integer sums add in lanes.
template <class T>
sum_accumulator_t<T> sum_in_order(const T *data, std::size_t n, sum_accumulator_t<T> start = 0) noexcept {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        U acc = static_cast<U>(start);
        for (std::size_t i = 0; i < n; ++i) acc += static_cast<U>(data[i]);
        return static_cast<T>(acc);
    } else {
        // The additions form one dependent chain, which consumes the data more
        // slowly than the hardware prefetchers expect; asking for the data a
        // page ahead keeps the chain from also waiting on memory latency.
        constexpr std::size_t line = 64 / sizeof(T), ahead = 4096 / sizeof(T);
        sum_accumulator_t<T> acc = start;
        std::size_t i = 0;
        for (; i + ahead + line <= n; i += line) {
            __builtin_prefetch(data + i + ahead);
            for (std::size_t k = 0; k < line; ++k) acc += data[i + k];
        }
        for (; i < n; ++i) acc += data[i];
        return acc;
    }
}

/// sum_in_order(data, n), bit for bit, faster where the data allow: floating
/// chains go at vector speed over the runs that no addition can round.
template <class T>
sum_accumulator_t<T> in_order_sum(const T *data, std::size_t n) noexcept {
    if constexpr (std::is_integral_v<T>) {
        return sum_in_order(data, n);
    } else {
        double acc = 0;
        const std::size_t done = kernels::in_order_sum_prefix(data, n, acc);
        acc = sum_in_order(data + done, n - done, acc);
        // A NaN is added again in sum_in_order's own order (see chunk_sums_here).
        return acc == acc ? acc : sum_in_order(data, n);
    }
}

/// Sums of this many bytes or fewer stay on the calling thread, their chunks'
/// chains side by side: they run there about as fast as spread over the pool,
/// and handing chunks to a worker costs tens of microseconds.
inline constexpr std::size_t kSumOnCallerBytes = std::size_t(1) << 23;
/// So do floating-point sums of any size cut into this many chunks or fewer,
/// unless their chains go at vector speed: each chain waits on its
/// additions' latency, not on memory, so the caller runs them all side by
/// side as fast as as many threads would, and no busy or late worker can
/// hold it up. Chains at vector speed wait on memory instead, which several
/// cores read faster than one.
inline constexpr std::size_t kSumOnCallerChunks = 4;
/// Elements from the start of a sum that tell whether its chains go at
/// vector speed.
inline constexpr std::size_t kChainSample = 4096;

namespace detail {

/// Continues K chains: out[j] takes the len[j] elements from start[j] in
/// index order, on the calling thread. The chains advance side by side, so
/// that one chain's additions fill the latency of the others'.
template <std::size_t K, class T>
void chunk_sums_side_by_side(const T *const *start, const std::size_t *len, sum_accumulator_t<T> *out) noexcept {
    constexpr std::size_t ahead = 4096 / sizeof(T);
    std::size_t common = len[0];
    for (std::size_t j = 1; j < K; ++j) common = len[j] < common ? len[j] : common;
    sum_accumulator_t<T> acc[K];
    for (std::size_t j = 0; j < K; ++j) acc[j] = out[j];
    std::size_t i = 0;
    for (; i + ahead + 64 / sizeof(T) <= common; i += 64 / sizeof(T)) {
        for (std::size_t j = 0; j < K; ++j) __builtin_prefetch(start[j] + i + ahead);
        for (std::size_t k = 0; k < 64 / sizeof(T); ++k)
            for (std::size_t j = 0; j < K; ++j) acc[j] += start[j][i + k];
    }
    for (; i < common; ++i)
        for (std::size_t j = 0; j < K; ++j) acc[j] += start[j][i];
    for (std::size_t j = 0; j < K; ++j) {
        for (std::size_t r = common; r < len[j]; ++r) acc[j] += start[j][r];
        out[j] = acc[j];
    }
}

/// The sum of every chunk on the calling thread, as in_order_sum gives it
/// for each chunk alone.
template <class T>
std::vector<sum_accumulator_t<T>> chunk_sums_here(const T *data, const std::vector<ChunkRange> &chunks) {
    std::vector<sum_accumulator_t<T>> partial(chunks.size());
    if constexpr (std::is_integral_v<T>) {
        // Integer sums have no chain to wait on: sum_in_order is vectorised.
        for (std::size_t k = 0; k < chunks.size(); ++k)
            partial[k] = sum_in_order(data + chunks[k].begin, chunks[k].end - chunks[k].begin);
    } else {
        constexpr std::size_t G = kSumOnCallerChunks;
        for (std::size_t g = 0; g < chunks.size(); g += G) {
            const T *start[G];
            std::size_t len[G];
            const std::size_t k = chunks.size() - g < G ? chunks.size() - g : G;
            for (std::size_t j = 0; j < k; ++j) {
                // The chain's start where it can go at vector speed; the rest,
                // if any, side by side with the other chunks' rests.
                partial[g + j] = 0;
                const std::size_t done = kernels::in_order_sum_prefix(
                    data + chunks[g + j].begin, chunks[g + j].end - chunks[g + j].begin, partial[g + j]);
                start[j] = data + chunks[g + j].begin + done;
                len[j] = chunks[g + j].end - chunks[g + j].begin - done;
            }
            switch (k) {
                case 1: chunk_sums_side_by_side<1>(start, len, &partial[g]); break;
                case 2: chunk_sums_side_by_side<2>(start, len, &partial[g]); break;
                case 3: chunk_sums_side_by_side<3>(start, len, &partial[g]); break;
                default: chunk_sums_side_by_side<4>(start, len, &partial[g]); break;
            }
        }
        // Which of two NaNs an addition keeps depends on the order of its
        // operands, which the compiler chooses for each loop (and the vector
        // blocks add in another order). A chain that never met a NaN does not
        // end as one; one that did is added again by sum_in_order itself, so
        // that it keeps the NaN it always kept.
        for (std::size_t k = 0; k < chunks.size(); ++k)
            if (partial[k] != partial[k])
                partial[k] = sum_in_order(data + chunks[k].begin, chunks[k].end - chunks[k].begin);
    }
    return partial;
}

/// Whether kernels::in_order_sum_prefix keeps going over the first elements
/// of data[0..n): a guess at how all its chains will go (it decides only
/// where the sum runs, never its bits).
template <class T>
bool goes_at_vector_speed(const T *data, std::size_t n) noexcept {
    const std::size_t sample = n < kChainSample ? n : kChainSample;
    double acc = 0;
    return kernels::in_order_sum_prefix(data, sample, acc) + kernels::kInOrderSumBlock > sample;
}

}  // namespace detail

/// The in-order sum of each of `chunks` of data (n elements in all), in
/// chunk order: on the calling thread when that is as fast, otherwise shared
/// with the workers of `pool`. Where each chunk runs never changes its sum.
template <class T>
std::vector<sum_accumulator_t<T>> chunk_sums(const T *data, std::size_t n, const std::vector<ChunkRange> &chunks,
                                             ThreadPool &pool) {
    using Acc = sum_accumulator_t<T>;
    const bool small = n * sizeof(T) <= kSumOnCallerBytes;
    bool few_chains = false;
    if constexpr (std::is_floating_point_v<T>)
        few_chains = !small && chunks.size() <= kSumOnCallerChunks && !detail::goes_at_vector_speed(data, n);
    if (small || few_chains || usable_threads(pool) == 1) return detail::chunk_sums_here(data, chunks);
    return partials_in_chunks<Acc>(n, pool,
                                   [data](std::size_t b, std::size_t e) { return in_order_sum(data + b, e - b); });
}

}  // namespace morvane
