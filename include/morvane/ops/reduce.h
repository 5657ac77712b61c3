#pragma once
// The one reduce/scan engine. A reduction is described once (see
// ops/reductions.h) and runs here over any set of axes of a row-major
// array, with or without the reduced dimensions kept, or as a scan along one
// axis. The whole-array reduction is its flattened case, and the only place
// where a reduction is cut into the pool's chunks.
//
// A description D, for element type T, says:
//   using value = T;  using accumulator = A;  using result = R;
//   static constexpr const char *name;            // for messages
//   static A initial();                           // the identity, if any
//   static A combine(A acc, T x);                 // (acc, x, pos) when it carries an index
// and may add:
//   static A start(T x);                          // without an identity: the fold of one element
//                                                 // ((x, pos) when it carries an index; default A(x))
//   static R finish(A acc, std::size_t count);    // default R(acc); count: elements folded
//   static constexpr bool carries_index = true;   // combine sees each element's position
//   static constexpr bool scan = true;            // runs as a scan, not a reduction
//   static A run(const storage_t<T> *p, std::size_t n);  // the fold of a contiguous run,
//                                                 // faster than combine one by one
//   static constexpr std::size_t chunked_from;    // whole-array folds this large run in the
//                                                 // pool's chunks, their partials joined by
//   static A merge(A acc, A partial);             // (default combine)
//   static std::vector<A> chunk_partials(p, n, chunks, pool);  // each chunk's fold, if not run's
//   static bool absorbs(T x);                     // an element that, kept, is never replaced and,
//                                                 // offered, never taken (NaN for min and max)
// A reduction without an identity refuses to fold no element.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/parallel.h"
#include "morvane/reduce/axis_fold.h"
#include "morvane/thread_pool.h"

namespace morvane::ops {

// ---- reading a description ----------------------------------------------------------

template <class D>
concept HasInitial = requires { D::initial(); };

template <class D>
concept HasFinish = requires(typename D::accumulator acc) { D::finish(acc, std::size_t{}); };

template <class D>
concept HasRun = requires(const storage_t<typename D::value> *p) { D::run(p, std::size_t{}); };

template <class D>
concept HasMerge = requires(typename D::accumulator acc) { D::merge(acc, acc); };

template <class D>
concept HasChunkPartials = requires(const storage_t<typename D::value> *p, const std::vector<ChunkRange> &chunks,
                                    ThreadPool &pool) { D::chunk_partials(p, std::size_t{}, chunks, pool); };

template <class D>
concept HasAbsorbs = requires(typename D::value x) { D::absorbs(x); };

template <class D>
inline constexpr bool carries_index_v = requires { requires D::carries_index; };

template <class D>
inline constexpr bool is_scan_v = requires { requires D::scan; };

/// Whole-array folds of this many elements or more run in chunks.
template <class D>
inline constexpr std::size_t chunked_from_v = [] {
    if constexpr (requires { D::chunked_from; }) return std::size_t{D::chunked_from};
    else return std::numeric_limits<std::size_t>::max();
}();

/// The fold of a description, as fold_block and the flattened case run it.
template <class D>
struct FoldOf {
    using value = typename D::value;
    using accumulator = typename D::accumulator;
    static constexpr bool has_initial = HasInitial<D>;

    static accumulator initial() noexcept
        requires HasInitial<D>
    {
        return D::initial();
    }
    static accumulator start(value x, [[maybe_unused]] std::size_t pos) noexcept {
        if constexpr (carries_index_v<D>) return D::start(x, pos);
        else if constexpr (requires { D::start(x); }) return D::start(x);
        else return static_cast<accumulator>(x);
    }
    static accumulator combine(accumulator acc, value x, [[maybe_unused]] std::size_t pos) noexcept {
        if constexpr (carries_index_v<D>) return D::combine(acc, x, pos);
        else return D::combine(acc, x);
    }
    static accumulator merge(accumulator acc, accumulator partial) noexcept {
        if constexpr (HasMerge<D>) return D::merge(acc, partial);
        else return D::combine(acc, partial);
    }
};

template <class D>
typename D::result finish(typename D::accumulator acc, std::size_t count) noexcept {
    if constexpr (HasFinish<D>) return D::finish(acc, count);
    else return static_cast<typename D::result>(acc);
}

[[noreturn]] inline void refuse_no_identity(const char *name) {
    throw std::invalid_argument(std::string("zero-size array to reduction operation ") + name +
                                " which has no identity");
}

// ---- axes -------------------------------------------------------------------------------

/// axis, or axis + ndim when negative; out_of_range outside -ndim .. ndim-1.
inline std::size_t normalize_axis(std::size_t ndim, std::int64_t axis) {
    const auto n = static_cast<std::int64_t>(ndim);
    if (axis < 0) axis += n;
    if (axis < 0 || axis >= n) throw std::out_of_range("axis out of bounds");
    return static_cast<std::size_t>(axis);
}

/// Which of the ndim dimensions `axes` name (negative counting from the
/// end), each at most once.
inline std::vector<bool> axis_set(std::size_t ndim, std::span<const std::int64_t> axes) {
    std::vector<bool> reduced(ndim, false);
    for (std::int64_t axis : axes) {
        const std::size_t d = normalize_axis(ndim, axis);
        if (reduced[d]) throw std::invalid_argument("duplicate value in axis");
        reduced[d] = true;
    }
    return reduced;
}

// ---- the flattened case ---------------------------------------------------------------

/// The fold of the contiguous elements data[0..n) in index order (n >= 1
/// without an identity), their positions starting at 0.
template <class D>
typename D::accumulator fold_run(const storage_t<typename D::value> *data, std::size_t n) noexcept {
    using T = typename D::value;
    using F = FoldOf<D>;
    if constexpr (HasRun<D>) {
        return D::run(data, n);
    } else {
        std::size_t i = 0;
        typename D::accumulator acc;
        if constexpr (HasInitial<D>) acc = D::initial();
        else acc = F::start(load<T>(data[i++]), 0);
        for (; i < n; ++i) acc = F::combine(acc, load<T>(data[i]), i);
        return acc;
    }
}

/// The whole-array fold of data[0..n) (n >= 1) in the chunks of `pool`, run
/// on it where the description finds that worthwhile: each chunk folds in
/// index order, then the partials join in chunk order. The chunk boundaries
/// depend on the pool's size alone, so no result depends on which thread ran
/// what, or how many could.
template <class D>
typename D::result reduce_in_chunks(const storage_t<typename D::value> *data, std::size_t n, ThreadPool &pool) {
    static_assert(!carries_index_v<D>, "chunk partials have no positions");
    using T = typename D::value;
    using A = typename D::accumulator;
    using F = FoldOf<D>;
    std::vector<A> partial;
    if constexpr (HasChunkPartials<D>) {
        partial = D::chunk_partials(data, n, reduction_chunks(n, pool.thread_count), pool);
    } else {
        if constexpr (HasAbsorbs<D>) {
            if (D::absorbs(load<T>(data[0]))) return finish<D>(F::start(load<T>(data[0]), 0), n);
        }
        partial = partials_in_chunks<A>(n, pool, [data](std::size_t b, std::size_t e) {
            // Past element 0, absorbing elements change nothing: a chunk
            // starts at its first other one (a chunk of nothing else gives
            // an absorbing partial, which the join passes over in turn).
            if constexpr (HasAbsorbs<D> && !HasInitial<D>) {
                std::size_t k = b;
                while (k < e && D::absorbs(load<T>(data[k]))) ++k;
                if (k < e) b = k;
            }
            return fold_run<D>(data + b, e - b);
        });
    }
    std::size_t k = 0;
    A acc;
    if constexpr (HasInitial<D>) acc = D::initial();
    else acc = partial[k++];
    for (; k < partial.size(); ++k) acc = F::merge(acc, partial[k]);
    return finish<D>(acc, n);
}

/// The reduction of all n elements at data as one flat run.
template <class D>
typename D::result reduce_flat(const storage_t<typename D::value> *data, std::size_t n) {
    if (n == 0) {
        if constexpr (HasInitial<D>) return finish<D>(D::initial(), 0);
        else refuse_no_identity(D::name);
    }
    if constexpr (chunked_from_v<D> != std::numeric_limits<std::size_t>::max()) {
        if (n >= chunked_from_v<D>) return reduce_in_chunks<D>(data, n, global_pool());
    }
    return finish<D>(fold_run<D>(data, n), n);
}

/// The reduction of every element of `a`, as a scalar.
template <class D>
typename D::result reduce_all(const Array<typename D::value> &a) {
    static_assert(!is_scan_v<D>);
    return reduce_flat<D>(a.data(), a.size());
}

// ---- over a set of axes -------------------------------------------------------------

namespace detail {

/// A run of neighbouring dimensions that are all reduced or all kept,
/// merged into one.
struct DimGroup {
    std::size_t extent;
    bool reduced;
};

/// The dimensions of `shape` without those of extent 1 (which move no
/// offset), neighbours of the same kind merged.
inline std::vector<DimGroup> dim_groups(const Shape &shape, const std::vector<bool> &reduced) {
    std::vector<DimGroup> groups;
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1) continue;
        if (!groups.empty() && groups.back().reduced == reduced[d]) groups.back().extent *= shape[d];
        else groups.push_back({shape[d], reduced[d]});
    }
    return groups;
}

/// Folds every element of `a` (size >= 1, count >= 1 elements per output)
/// into acc, one accumulator per output. The last reduced group with the
/// kept groups around it form a FoldBlock; the groups before it (the head)
/// are walked in storage order, so that every output takes its elements in
/// index order, and starts at the head position whose reduced indices are
/// all 0.
template <class D>
void fold_groups(fold_slot_t<FoldOf<D>> *acc, const Array<typename D::value> &a, std::vector<DimGroup> groups) {
    using F = FoldOf<D>;
    FoldBlock block;
    std::size_t g = groups.size();
    if (g > 0 && groups[g - 1].reduced) {
        block.extent = groups[--g].extent;
    } else if (g > 0) {
        block.inner = groups[--g].extent;
        if (g > 0) block.extent = groups[--g].extent;
    }
    if (g > 0 && !groups[g - 1].reduced) block.outer = groups[--g].extent;

    // The head: per group, its steps in the input, the outputs and the
    // positions (row-major over the reduced dimensions, the block's last).
    struct Step {
        std::size_t extent, in, out, pos;
    };
    std::vector<Step> head(g);
    std::size_t in = block.outer * block.extent * block.inner, out = block.outer * block.inner, pos = block.extent;
    std::size_t positions = 1;
    for (std::size_t i = g; i-- > 0;) {
        head[i] = {groups[i].extent, in, groups[i].reduced ? 0 : out, groups[i].reduced ? pos : 0};
        in *= groups[i].extent;
        (groups[i].reduced ? pos : out) *= groups[i].extent;
        positions *= groups[i].extent;
    }
    std::vector<std::size_t> index(g, 0);
    std::size_t in_at = 0, out_at = 0, pos_at = 0;
    for (std::size_t t = 0; t < positions; ++t) {
        fold_block<F>(acc + out_at, a.data() + in_at, block, pos_at == 0, pos_at);
        for (std::size_t i = g; i-- > 0;) {
            if (++index[i] < head[i].extent) {
                in_at += head[i].in;
                out_at += head[i].out;
                pos_at += head[i].pos;
                break;
            }
            index[i] = 0;
            in_at -= head[i].in * (head[i].extent - 1);
            out_at -= head[i].out * (head[i].extent - 1);
            pos_at -= head[i].pos * (head[i].extent - 1);
        }
    }
}

}  // namespace detail

/// The reduction of `a` over the dimensions marked in `reduced` (one flag
/// per dimension): the result has the other dimensions, and with `keepdims`
/// the reduced ones as extents of 1. Each output folds its elements in
/// index order (row-major over the reduced dimensions, which is also what
/// positions count), on this thread: only the whole-array reduction
/// (reduce_all, reduce_every_axis) is cut into chunks.
template <class D>
Array<typename D::result> reduce_marked(const Array<typename D::value> &a, const std::vector<bool> &reduced,
                                        bool keepdims) {
    static_assert(!is_scan_v<D>);
    using A = typename D::accumulator;
    using R = typename D::result;
    using F = FoldOf<D>;
    const Shape &shape = a.shape();
    if (reduced.size() != shape.size()) throw std::invalid_argument("one flag per dimension");
    Shape out_shape;
    bool no_element = false;
    std::size_t count = 1;  // elements per output; saturates where outputs are none
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (!reduced[d]) out_shape.push_back(shape[d]);
        else if (keepdims) out_shape.push_back(1);
        if (reduced[d] && (shape[d] == 0 || __builtin_mul_overflow(count, shape[d], &count))) {
            no_element |= shape[d] == 0;
            count = std::numeric_limits<std::size_t>::max();
        }
    }
    if (no_element) count = 0;
    if constexpr (!HasInitial<D>) {
        if (count == 0) refuse_no_identity(D::name);
    }
    Array<R> out(out_shape, Uninitialized{});
    const std::size_t m = out.size();
    storage_t<R> *dst = out.data();
    if (m == 0) return out;
    if constexpr (HasInitial<D>) {
        if (count == 0) {
            const R empty = finish<D>(D::initial(), 0);
            for (std::size_t i = 0; i < m; ++i) dst[i] = empty;
            return out;
        }
    }
    std::vector<detail::DimGroup> groups = detail::dim_groups(shape, reduced);
    if (groups.size() == 1 && groups[0].reduced) {
        // One output of every element: one run, on this thread.
        dst[0] = finish<D>(fold_run<D>(a.data(), a.size()), a.size());
        return out;
    }
    if constexpr (std::is_same_v<A, R> && !HasFinish<D>) {
        detail::fold_groups<D>(dst, a, std::move(groups));
    } else {
        const auto acc = std::make_unique_for_overwrite<fold_slot_t<F>[]>(m);
        detail::fold_groups<D>(acc.get(), a, std::move(groups));
        for (std::size_t i = 0; i < m; ++i) dst[i] = finish<D>(load<A>(acc[i]), count);
    }
    return out;
}

/// The reduction of `a` over `axes` (negative counting from the end, each
/// at most once; none leaves every element to itself).
template <class D>
Array<typename D::result> reduce(const Array<typename D::value> &a, std::span<const std::int64_t> axes,
                                 bool keepdims = false) {
    return reduce_marked<D>(a, axis_set(a.ndim(), axes), keepdims);
}

/// The whole-array reduction as an array: of shape (), or with `keepdims`
/// of as many extents of 1 as `a` has dimensions. Its value is reduce_all's,
/// chunks and all.
template <class D>
Array<typename D::result> reduce_every_axis(const Array<typename D::value> &a, bool keepdims = false) {
    static_assert(!is_scan_v<D>);
    const typename D::result value = reduce_all<D>(a);
    Array<typename D::result> out(keepdims ? Shape(a.ndim(), 1) : Shape{}, Uninitialized{});
    out.data()[0] = value;
    return out;
}

// ---- scans --------------------------------------------------------------------------

/// The scan of `a` along `axis`: the result has a's shape, and its element
/// at index k along the axis finishes the fold of the elements 0 .. k there.
template <class D>
Array<typename D::result> scan(const Array<typename D::value> &a, std::int64_t axis) {
    static_assert(is_scan_v<D>);
    using T = typename D::value;
    using A = typename D::accumulator;
    using F = FoldOf<D>;
    const std::size_t k_axis = normalize_axis(a.ndim(), axis);
    Array<typename D::result> out(a.shape(), Uninitialized{});
    if (out.size() == 0) return out;
    FoldBlock b;
    for (std::size_t d = 0; d < a.ndim(); ++d) {
        if (d < k_axis) b.outer *= a.shape()[d];
        else if (d > k_axis) b.inner *= a.shape()[d];
    }
    b.extent = a.shape()[k_axis];
    std::vector<fold_slot_t<F>> acc(b.inner);
    const storage_t<T> *src = a.data();
    auto *dst = out.data();
    for (std::size_t o = 0; o < b.outer; ++o)
        for (std::size_t k = 0; k < b.extent; ++k) {
            const std::size_t row = (o * b.extent + k) * b.inner;
            for (std::size_t j = 0; j < b.inner; ++j) {
                const T x = load<T>(src[row + j]);
                if (k > 0) acc[j] = F::combine(load<A>(acc[j]), x, k);
                else if constexpr (HasInitial<D>) acc[j] = F::combine(D::initial(), x, 0);
                else acc[j] = F::start(x, 0);
                dst[row + j] = finish<D>(load<A>(acc[j]), k + 1);
            }
        }
    return out;
}

}  // namespace morvane::ops
