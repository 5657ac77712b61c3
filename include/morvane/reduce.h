#pragma once
// Reductions: the whole-array members sum/min/max of Array<T>, mean, and the
// folds along one axis, all run by the reduce/scan engine (ops/reduce.h) on
// the descriptions of ops/reductions.h. The pieces they are made of live in
// reduce/: in-order and chunked sums, bool counts, axis folds, extremes.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/array.h"
#include "morvane/ops/reduce.h"
#include "morvane/ops/reductions.h"
#include "morvane/reduce/axis_fold.h"
#include "morvane/reduce/bool_counts.h"
#include "morvane/reduce/extremes.h"
#include "morvane/reduce/sums.h"

namespace morvane {

template <class T>
T Array<T>::sum() const
    requires(!std::is_same_v<T, bool>)
{
    return ops::reduce_all<ops::Sum<T>>(*this);
}

template <class T>
T Array<T>::min() const
    requires(!std::is_same_v<T, bool>)
{
    return ops::reduce_all<ops::Min<T>>(*this);
}

template <class T>
T Array<T>::max() const
    requires(!std::is_same_v<T, bool>)
{
    return ops::reduce_all<ops::Max<T>>(*this);
}

/// Whole-array mean in double: the sum (wrapped for integers, unrounded for
/// f32) divided by the size; for bool the count of true elements. NaN for
/// an empty array.
template <class T>
double mean(const Array<T> &a) {
    return ops::reduce_all<ops::Mean<T>>(a);
}

/// Whole-array sum, min and max of any element type. For bool they mean the
/// number of true elements, whether every element is true, and whether any is.
template <class T>
auto sum_of(const Array<T> &a) {
    if constexpr (std::is_same_v<T, bool>) return static_cast<std::size_t>(ops::reduce_all<ops::Sum<T>>(a));
    else return a.sum();
}

template <class T>
auto min_of(const Array<T> &a) {
    return ops::reduce_all<ops::Min<T>>(a);
}

template <class T>
auto max_of(const Array<T> &a) {
    return ops::reduce_all<ops::Max<T>>(a);
}

// ---- along one axis -----------------------------------------------------------

/// axis, or axis + ndim when negative; out_of_range outside -ndim .. ndim-1.
template <class T>
std::size_t normalize_axis(const Array<T> &a, std::int64_t axis) {
    return ops::normalize_axis(a.ndim(), axis);
}

/// Sum along an axis in the element type (integers wrap; f32 accumulates in
/// double and rounds once); for bool the logical OR.
template <class T>
Array<T> reduce_axis(const Array<T> &a, std::size_t axis) {
    return ops::sum_row.along_axis(a, axis);
}

/// Along an axis: the first element, replaced by a later one only when
/// strictly smaller (min_axis) or larger (max_axis), as the whole-array scan.
template <class T>
Array<T> min_axis(const Array<T> &a, std::size_t axis) {
    return ops::min_row.along_axis(a, axis);
}

template <class T>
Array<T> max_axis(const Array<T> &a, std::size_t axis) {
    return ops::max_row.along_axis(a, axis);
}

/// Mean along an axis, in f64: the sum (unrounded for f32) divided by the
/// extent; for bool the count of true elements divided by the extent.
template <class T>
Array<double> mean_axis(const Array<T> &a, std::size_t axis) {
    return ops::mean_row.along_axis(a, axis);
}

}  // namespace morvane
