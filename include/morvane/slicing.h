#pragma once
// Reading by integers and slices: a key's component per dimension, the
// range a slice selects, and the strided gather of the selected elements.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "morvane/array.h"
#include "morvane/strided.h"

namespace morvane {

/// One component of an index key. A default one is a slice over the whole
/// dimension; omitted slice bounds stay empty.
struct AxisKey {
    bool is_integer = false;
    std::int64_t index = 0;
    std::optional<std::int64_t> start, stop, step;
};

/// The elements a slice selects: `count` of them from `start` on, `step` apart.
struct SliceRange {
    std::int64_t start, count, step;
};

/// Python's slice semantics for a dimension of extent n. The step is never 0
/// and never below -(2**63 - 1) (Python bounds it so).
inline SliceRange slice_range(const AxisKey &key, std::int64_t n) {
    const std::int64_t s = key.step.value_or(1);
    if (s > 0) {
        std::int64_t start = key.start.value_or(0), stop = key.stop.value_or(n);
        if (start < 0) start += n;
        if (stop < 0) stop += n;
        start = std::clamp<std::int64_t>(start, 0, n);
        stop = std::clamp<std::int64_t>(stop, 0, n);
        const std::int64_t span = std::max(stop, start) - start;
        return {start, span == 0 ? 0 : (span - 1) / s + 1, s};  // no overflow for huge steps
    }
    std::int64_t start = key.start.value_or(n - 1), stop = key.stop.value_or(-1);
    if (key.start && start < 0) start = std::clamp<std::int64_t>(start + n, -1, n - 1);
    else start = std::clamp<std::int64_t>(start, -1, n - 1);
    if (key.stop && stop < 0) stop = std::clamp<std::int64_t>(stop + n, -1, n - 1);
    else if (key.stop) stop = std::clamp<std::int64_t>(stop, -1, n - 1);
    const std::int64_t count = stop < start ? (start - stop - 1) / (-s) + 1 : 0;
    return {count == 0 ? 0 : std::max<std::int64_t>(start, 0), count, s};
}

/// Position `k` along an axis of `extent`, a negative k counting from the end
/// as in Python; none when it lies outside. (Sparse extents reach 2^64 - 1,
/// beyond any positive index: the far end is reached from the back.)
inline std::optional<std::uint64_t> position_along(std::int64_t k, std::uint64_t extent) noexcept {
    if (k >= 0) {
        const auto position = static_cast<std::uint64_t>(k);
        return position < extent ? std::optional(position) : std::nullopt;
    }
    const std::uint64_t back = 0 - static_cast<std::uint64_t>(k);  // 1 to 2^63, exact for any k
    return back <= extent ? std::optional(extent - back) : std::nullopt;
}

/// An integer index into a dimension of `extent`, negative ones counting from the end.
inline std::size_t checked_index(std::int64_t k, std::size_t extent) {
    const std::optional<std::uint64_t> position = position_along(k, extent);
    if (!position) throw std::out_of_range("index out of bounds");
    return static_cast<std::size_t>(*position);
}

/// Storage offset of the element named by one integer per dimension.
template <class T>
std::size_t element_offset(const Array<T> &a, std::span<const AxisKey> keys) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < a.ndim(); ++i) offset += checked_index(keys[i].index, a.shape()[i]) * a.strides()[i];
    return offset;
}

/// Whether a key selects no element: one of its slices selects nothing from
/// its dimension (a whole dimension of extent 0 included). The integer
/// components are not checked.
template <class T>
bool selects_no_element(const Array<T> &a, std::span<const AxisKey> keys) {
    for (std::size_t i = 0; i < a.ndim(); ++i)
        if (!keys[i].is_integer && slice_range(keys[i], static_cast<std::int64_t>(a.shape()[i])).count == 0)
            return true;
    return false;
}

/// What a key selects: one element when every component is an integer,
/// otherwise a new row-major array of the sliced dimensions.
template <class T>
using Selection = std::variant<storage_t<T>, Array<T>>;

/// a[keys] with one key component per dimension, checked in dimension order.
template <class T>
Selection<T> select(const Array<T> &a, std::span<const AxisKey> keys) {
    const std::size_t ndim = a.ndim();
    std::size_t fixed = 0;  // offset contributed by the integer components
    Shape shape;
    // Per kept dimension: the distance between neighbouring selected
    // elements. A step may be as large as 2**63 - 1 when the dimension
    // selects one element, so the distance is formed only for two or more:
    // then both ends lie in [0, extent), so |step| is below the extent and
    // |step * stride| below the size of the array.
    std::vector<std::int64_t> deltas;
    std::int64_t first = 0;  // offset of the first selected element, less `fixed`
    for (std::size_t i = 0; i < ndim; ++i) {
        const AxisKey &key = keys[i];
        if (key.is_integer) {
            fixed += checked_index(key.index, a.shape()[i]) * a.strides()[i];
            continue;
        }
        const SliceRange r = slice_range(key, static_cast<std::int64_t>(a.shape()[i]));
        const auto stride = static_cast<std::int64_t>(a.strides()[i]);
        shape.push_back(static_cast<std::size_t>(r.count));
        first += r.start * stride;
        deltas.push_back(r.count > 1 ? r.step * stride : 0);
    }
    if (shape.empty()) return Selection<T>(std::in_place_index<0>, a.data()[fixed]);

    Array<T> out(shape, Uninitialized{});
    if (out.size() == 0) return out;  // nothing to copy
    // The walk moves the source offset only between selected elements, so
    // every value it takes is the position of one of them.
    const storage_t<T> *src = a.data();
    storage_t<T> *dst = out.data();
    const std::size_t inner = shape.back();
    const std::int64_t inner_step = deltas.back();
    walk_rows<std::int64_t, 1>(shape, {deltas}, {static_cast<std::int64_t>(fixed) + first},
                               [&](std::size_t r, const std::array<std::int64_t, 1> &offset) {
                                   storage_t<T> *row = dst + r * inner;
                                   const storage_t<T> *from = src + offset[0];
                                   for (std::size_t i = 0; i < inner; ++i)
                                       row[i] = from[static_cast<std::int64_t>(i) * inner_step];
                               });
    return out;
}

}  // namespace morvane
