#pragma once
// Reductions: whole-array sum/min/max (sums cut into the pool's chunks from
// parallel_threshold elements on, large ones run on the pool), counts over
// bool arrays, and folds along one axis.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/kernels/chain_sum.h"
#include "morvane/kernels/extreme.h"
#include "morvane/parallel.h"
#include "morvane/thread_pool.h"
#include "morvane/wrapping.h"

namespace morvane {

/// The type a sum of T accumulates in: f32 data is summed in double, so that
/// long sums keep f32's precision instead of losing every addend smaller than
/// the running total's last bit; other types sum in their own type.
template <class T>
using sum_accumulator_t = std::conditional_t<std::is_same_v<T, float>, double, T>;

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
sum_accumulator_t<T> chain_sum(const T *data, std::size_t n) noexcept {
    if constexpr (std::is_integral_v<T>) {
        return sum_in_order(data, n);
    } else {
        double acc = 0;
        const std::size_t done = kernels::chain_sum_prefix(data, n, acc);
        acc = sum_in_order(data + done, n - done, acc);
        // A NaN is added again in sum_in_order's own order (see chunk_sums_here).
        return acc == acc ? acc : sum_in_order(data, n);
    }
}

/// What a scan of data[0..n) (n >= 1) gives when it starts at element 0 and
/// takes a later element only if better(x, running) holds (Less or Greater):
/// see kernels::first_extreme.
template <class T, class Better>
T first_extreme(const T *data, std::size_t n, Better) noexcept {
    constexpr bool is_max = Better{}(T(1), T(0));
    return kernels::first_extreme(data, n, is_max ? kernels::Extreme::Max : kernels::Extreme::Min);
}

struct Less {
    template <class T>
    constexpr auto operator()(T a, T b) const noexcept {
        return a < b;
    }
};
struct Greater {
    template <class T>
    constexpr auto operator()(T a, T b) const noexcept {
        return a > b;
    }
};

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

/// The sum of every chunk on the calling thread, as partials_in_chunks
/// would give them.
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
                const std::size_t done = kernels::chain_sum_prefix(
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

/// Whether kernels::chain_sum_prefix keeps going over the first elements of
/// data[0..n): a guess at how all its chains will go (it decides only
/// where the sum runs, never its bits).
template <class T>
bool goes_at_vector_speed(const T *data, std::size_t n) noexcept {
    const std::size_t sample = n < kChainSample ? n : kChainSample;
    double acc = 0;
    return kernels::chain_sum_prefix(data, sample, acc) + kernels::kChainSumBlock > sample;
}

}  // namespace detail

/// Sum of n >= 1 elements in the chunks of `pool` (run on it when large):
/// each chunk adds in index order, then the chunk sums are added in chunk
/// order starting from 0, all in the accumulator type.
template <class T>
sum_accumulator_t<T> parallel_sum(const T *data, std::size_t n, ThreadPool &pool) {
    using Acc = sum_accumulator_t<T>;
    std::vector<Acc> partial;
    const std::vector<ChunkRange> chunks = reduction_chunks(n, pool.thread_count);
    const bool small = n * sizeof(T) <= kSumOnCallerBytes;
    bool few_chains = false;
    if constexpr (std::is_floating_point_v<T>)
        few_chains = !small && chunks.size() <= kSumOnCallerChunks && !detail::goes_at_vector_speed(data, n);
    if (small || few_chains || usable_threads(pool) == 1) {
        partial = detail::chunk_sums_here(data, chunks);
    } else {
        partial = partials_in_chunks<Acc>(n, pool,
                                          [data](std::size_t b, std::size_t e) { return chain_sum(data + b, e - b); });
    }
    return sum_in_order(partial.data(), partial.size());
}

/// The extreme of n >= 1 elements on `pool`: exactly the serial scan's answer
/// (first_extreme) for any number of workers. Chunks skip NaN like the serial
/// scan does past element 0; a chunk of NaN only gives NaN and is skipped too.
template <class T, class Better>
T parallel_extreme(const T *data, std::size_t n, ThreadPool &pool, Better better) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(data[0])) return data[0];
    }
    std::vector<T> partial = partials_in_chunks<T>(n, pool, [data, better](std::size_t b, std::size_t e) {
        const T *chunk = data + b;
        const std::size_t len = e - b;
        if constexpr (std::is_floating_point_v<T>) {
            std::size_t k = 0;  // the chunk's first number, if any
            while (k < len && std::isnan(chunk[k])) ++k;
            if (k == len) return chunk[0];
            return first_extreme(chunk + k, len - k, better);
        } else {
            return first_extreme(chunk, len, better);
        }
    });
    T best = partial[0];
    for (std::size_t k = 1; k < partial.size(); ++k) best = better(partial[k], best) ? partial[k] : best;
    return best;
}

/// Minima and maxima of fewer elements stay on the calling thread: the
/// vector scan gets through them faster than a worker would take to start.
/// The answer is the same either way.
inline constexpr std::size_t kExtremeOnCallerElements = std::size_t(1) << 20;

/// The whole-array sum in the accumulator type, before any rounding to T.
template <class T>
sum_accumulator_t<T> accumulated_sum(const Array<T> &a) {
    if (a.size() == 0) throw std::logic_error("sum of empty array");
    if (a.size() < parallel_threshold) return chain_sum(a.data(), a.size());
    return parallel_sum(a.data(), a.size(), global_pool());
}

template <class T>
T Array<T>::sum() const
    requires(!std::is_same_v<T, bool>)
{
    return static_cast<T>(accumulated_sum(*this));
}

template <class T>
T Array<T>::min() const
    requires(!std::is_same_v<T, bool>)
{
    if (size_ == 0) throw std::logic_error("min of empty array");
    if (size_ < kExtremeOnCallerElements) return first_extreme(data(), size_, Less{});
    return parallel_extreme(data(), size_, global_pool(), Less{});
}

template <class T>
T Array<T>::max() const
    requires(!std::is_same_v<T, bool>)
{
    if (size_ == 0) throw std::logic_error("max of empty array");
    if (size_ < kExtremeOnCallerElements) return first_extreme(data(), size_, Greater{});
    return parallel_extreme(data(), size_, global_pool(), Greater{});
}

/// Whole-array mean in double: the sum (wrapped for integers, unrounded for
/// f32) divided by the size; for bool the count of true elements.
template <class T>
double mean(const Array<T> &a);

/// Number of true elements of a bool array.
inline std::size_t count_true(const Array<bool> &a) noexcept {
    const std::uint8_t *p = a.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += p[i] != 0;
    return count;
}

inline bool any_true(const Array<bool> &a) noexcept {
    const std::uint8_t *p = a.data();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (p[i] != 0) return true;
    return false;
}

inline bool all_true(const Array<bool> &a) noexcept {
    const std::uint8_t *p = a.data();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (p[i] == 0) return false;
    return true;
}

template <class T>
double mean(const Array<T> &a) {
    if (a.size() == 0) throw std::logic_error("mean of empty array");
    if constexpr (std::is_same_v<T, bool>) return static_cast<double>(count_true(a)) / static_cast<double>(a.size());
    else return static_cast<double>(accumulated_sum(a)) / static_cast<double>(a.size());
}

/// Whole-array sum, min and max of any element type. For bool they mean the
/// number of true elements, whether every element is true, and whether any is.
template <class T>
auto sum_of(const Array<T> &a) {
    if constexpr (std::is_same_v<T, bool>) return count_true(a);
    else return a.sum();
}

template <class T>
auto min_of(const Array<T> &a) {
    if constexpr (std::is_same_v<T, bool>) return all_true(a);
    else return a.min();
}

template <class T>
auto max_of(const Array<T> &a) {
    if constexpr (std::is_same_v<T, bool>) return any_true(a);
    else return a.max();
}

// ---- along one axis -----------------------------------------------------------

/// axis, or axis + ndim when negative; out_of_range outside -ndim .. ndim-1.
template <class T>
std::size_t normalize_axis(const Array<T> &a, std::int64_t axis) {
    const auto ndim = static_cast<std::int64_t>(a.ndim());
    if (axis < 0) axis += ndim;
    if (axis < 0 || axis >= ndim) throw std::out_of_range("axis out of bounds");
    return static_cast<std::size_t>(axis);
}

namespace detail {

/// A row-major array viewed as (outer, extent, inner) around one axis.
struct AxisSplit {
    std::size_t outer = 1, extent = 1, inner = 1;
    Shape reduced;  // the shape without the axis; (1,) when nothing remains
};

inline AxisSplit split_at_axis(const Shape &shape, std::size_t axis, const char *oob) {
    if (axis >= shape.size()) throw std::out_of_range(oob);
    AxisSplit s;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (d < axis) s.outer *= shape[d];
        else if (d > axis) s.inner *= shape[d];
        if (d != axis) s.reduced.push_back(shape[d]);
    }
    s.extent = shape[axis];
    if (s.reduced.empty()) s.reduced.push_back(1);
    return s;
}

/// For every output (o, j), acc = op(acc, x) over x = a[o, k, j] for k from
/// k0 to extent - 1 in order, acc starting as the output's current value.
/// The input is read in storage order: the inner loop runs over contiguous
/// outputs, four input rows per pass; with no inner dimension, eight outputs
/// fold side by side instead so that their chains overlap.
template <class R, class T, class Op>
void fold_into(storage_t<R> *dst, const storage_t<T> *src, const AxisSplit &s, std::size_t k0, Op op) {
    const std::size_t extent = s.extent, inner = s.inner;
    if (inner == 1) {
        constexpr std::size_t B = 8;
        std::size_t o = 0;
        for (; o + B <= s.outer; o += B) {
            R acc[B];
            for (std::size_t q = 0; q < B; ++q) acc[q] = load<R>(dst[o + q]);
            for (std::size_t k = k0; k < extent; ++k)
                for (std::size_t q = 0; q < B; ++q) acc[q] = op(acc[q], load<T>(src[(o + q) * extent + k]));
            for (std::size_t q = 0; q < B; ++q) dst[o + q] = acc[q];
        }
        for (; o < s.outer; ++o) {
            R acc = load<R>(dst[o]);
            for (std::size_t k = k0; k < extent; ++k) acc = op(acc, load<T>(src[o * extent + k]));
            dst[o] = acc;
        }
        return;
    }
    for (std::size_t o = 0; o < s.outer; ++o) {
        storage_t<R> *row = dst + o * inner;
        const storage_t<T> *in = src + (o * extent + k0) * inner;
        std::size_t k = k0;
        for (; k + 4 <= extent; k += 4, in += 4 * inner)
            for (std::size_t j = 0; j < inner; ++j)
                row[j] =
                    op(op(op(op(load<R>(row[j]), load<T>(in[j])), load<T>(in[j + inner])), load<T>(in[j + 2 * inner])),
                       load<T>(in[j + 3 * inner]));
        for (; k < extent; ++k, in += inner)
            for (std::size_t j = 0; j < inner; ++j) row[j] = op(load<R>(row[j]), load<T>(in[j]));
    }
}

}  // namespace detail

/// Folds `a` along `axis`: each output element starts at `initial` and takes
/// op(acc, x) for the elements x along the axis in index order.
template <class R, class T, class Op>
Array<R> fold_axis(const Array<T> &a, std::size_t axis, R initial, Op op) {
    const detail::AxisSplit s = detail::split_at_axis(a.shape(), axis, "reduce axis OOB");
    Array<R> out(s.reduced, Uninitialized{});
    for (std::size_t i = 0; i < out.size(); ++i) out.data()[i] = initial;
    detail::fold_into<R, T>(out.data(), a.data(), s, 0, op);
    return out;
}

/// Sums along an axis in the accumulator type (integers wrap).
template <class T>
Array<sum_accumulator_t<T>> accumulated_sum_axis(const Array<T> &a, std::size_t axis) {
    using Acc = sum_accumulator_t<T>;
    return fold_axis<Acc>(a, axis, Acc(0), [](Acc acc, T x) { return wrapping_add(acc, static_cast<Acc>(x)); });
}

/// Sum along an axis in the element type (integers wrap; f32 accumulates in
/// double and rounds once); for bool the logical OR.
template <class T>
Array<T> reduce_axis(const Array<T> &a, std::size_t axis) {
    if constexpr (std::is_same_v<T, bool>)
        return fold_axis<bool>(a, axis, false, [](bool acc, bool x) { return acc || x; });
    else if constexpr (std::is_same_v<T, sum_accumulator_t<T>>) return accumulated_sum_axis(a, axis);
    else return convert<T>(accumulated_sum_axis(a, axis));
}

namespace detail {

/// Along an axis: the first element, replaced by a later one only when
/// better(x, kept) holds, as the whole-array scan does.
template <class T, class Better>
Array<T> extreme_axis(const Array<T> &a, std::size_t axis, Better better, const char *empty) {
    if (a.size() == 0) throw std::logic_error(empty);
    const AxisSplit s = split_at_axis(a.shape(), axis, "reduce axis OOB");
    Array<T> out(s.reduced, Uninitialized{});
    storage_t<T> *dst = out.data();
    const storage_t<T> *src = a.data();
    for (std::size_t o = 0; o < s.outer; ++o)
        for (std::size_t j = 0; j < s.inner; ++j)
            dst[o * s.inner + j] = convert_element<T>(load<T>(src[o * s.extent * s.inner + j]));
    fold_into<T, T>(dst, src, s, 1, [better](T kept, T x) { return better(x, kept) ? x : kept; });
    return out;
}

}  // namespace detail

template <class T>
Array<T> min_axis(const Array<T> &a, std::size_t axis) {
    return detail::extreme_axis(a, axis, Less{}, "min_axis empty");
}

template <class T>
Array<T> max_axis(const Array<T> &a, std::size_t axis) {
    return detail::extreme_axis(a, axis, Greater{}, "max_axis empty");
}

/// Mean along an axis, in f64: the sum (unrounded for f32) divided by the
/// extent; for bool the count of true elements divided by the extent.
template <class T>
Array<double> mean_axis(const Array<T> &a, std::size_t axis) {
    Array<double> out = [&] {
        if constexpr (std::is_same_v<T, bool>)
            return fold_axis<double>(a, axis, 0.0, [](double acc, bool x) { return x ? acc + 1.0 : acc; });
        else return convert<double>(accumulated_sum_axis(a, axis));
    }();
    const auto extent = static_cast<double>(a.shape()[axis]);
    double *p = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) p[i] /= extent;
    return out;
}

}  // namespace morvane
