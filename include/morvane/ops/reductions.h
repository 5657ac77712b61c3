#pragma once
// The reductions of the table of operations. Each is a description that the
// reduce/scan engine (ops/reduce.h) runs; those that Array has as methods
// are also rows: name, description, result-type rule and documentation,
// from which the Python layer registers them.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/dtype.h"
#include "morvane/ops/reduce.h"
#include "morvane/ops/table.h"
#include "morvane/parallel.h"
#include "morvane/reduce/bool_counts.h"
#include "morvane/reduce/extremes.h"
#include "morvane/reduce/sums.h"
#include "morvane/thread_pool.h"
#include "morvane/wrapping.h"

namespace morvane::ops {

namespace detail {
template <class T>
constexpr bool is_nan(T x) noexcept {
    if constexpr (std::is_floating_point_v<T>) return x != x;
    else return false;
}
}  // namespace detail

/// Sum in index order, starting from 0, in the accumulator type (f32 in
/// double, rounded once; integers wrap; bool counts its true elements, as
/// int64). Whole arrays from parallel_threshold elements on are summed in
/// the pool's chunks.
template <class T>
struct Sum {
    using value = T;
    using accumulator = sum_accumulator_t<T>;
    using result = std::conditional_t<std::is_same_v<T, bool>, std::int64_t, T>;
    static constexpr const char *name = "sum";
    static accumulator initial() noexcept { return 0; }
    static accumulator combine(accumulator acc, T x) noexcept { return wrapping_add(acc, static_cast<accumulator>(x)); }
    static accumulator merge(accumulator acc, accumulator partial) noexcept { return wrapping_add(acc, partial); }
    static accumulator run(const storage_t<T> *data, std::size_t n) noexcept {
        if constexpr (std::is_same_v<T, bool>) return count_true(data, n);
        else return in_order_sum(data, n);
    }
    static constexpr std::size_t chunked_from =
        std::is_same_v<T, bool> ? std::numeric_limits<std::size_t>::max() : parallel_threshold;
    static std::vector<accumulator> chunk_partials(const storage_t<T> *data, std::size_t n,
                                                   const std::vector<ChunkRange> &chunks, ThreadPool &pool) {
        return chunk_sums(data, n, chunks, pool);
    }
};

/// The sum (unrounded for f32) divided by the number of elements, in f64:
/// NaN for none.
template <class T>
struct Mean : Sum<T> {
    using result = double;
    static constexpr const char *name = "mean";
    static double finish(typename Sum<T>::accumulator acc, std::size_t count) noexcept {
        return static_cast<double>(acc) / static_cast<double>(count);
    }
};

/// The first element, replaced only by a strictly better one (Less: the
/// minimum, Greater: the maximum): a NaN in first place is the answer, any
/// later NaN is passed over. For bool, False < True.
template <class T, class Better>
struct StrictExtreme {
    using value = T;
    using accumulator = T;
    using result = T;
    static T combine(T kept, T x) noexcept { return Better{}(x, kept) ? x : kept; }
    static bool absorbs(T x) noexcept { return detail::is_nan(x); }
    static T run(const storage_t<T> *data, std::size_t n) noexcept {
        if constexpr (!std::is_same_v<T, bool>) return first_extreme(data, n, Better{});
        else if constexpr (Better{}(true, false)) return any_true(data, n);
        else return all_true(data, n);
    }
    static constexpr std::size_t chunked_from =
        std::is_same_v<T, bool> ? std::numeric_limits<std::size_t>::max() : kExtremeOnCallerElements;
};

template <class T>
struct Min : StrictExtreme<T, Less> {
    static constexpr const char *name = "min";
};

template <class T>
struct Max : StrictExtreme<T, Greater> {
    static constexpr const char *name = "max";
};

/// Product in index order, starting from 1, in the element type (integers
/// wrap; bool as int64, like NumPy).
template <class T>
struct Prod {
    using value = T;
    using accumulator = std::conditional_t<std::is_same_v<T, bool>, std::int64_t, T>;
    using result = accumulator;
    static constexpr const char *name = "prod";
    static accumulator initial() noexcept { return 1; }
    static accumulator combine(accumulator acc, T x) noexcept { return wrapping_mul(acc, static_cast<accumulator>(x)); }
};

/// Whether every element (Every) or any element (not Every) is non-zero;
/// NaN counts as non-zero.
template <class T, bool Every>
struct Truth {
    using value = T;
    using accumulator = bool;
    using result = bool;
    static bool initial() noexcept { return Every; }
    static bool combine(bool acc, T x) noexcept { return Every ? acc && x != T(0) : acc || x != T(0); }
};

template <class T>
struct Any : Truth<T, false> {
    static constexpr const char *name = "any";
};

template <class T>
struct All : Truth<T, true> {
    static constexpr const char *name = "all";
};

/// A value with its position among the elements a fold takes.
template <class T>
struct Located {
    T value;
    std::int64_t position;
};

/// The position of the first extreme element (Less: the minimum, Greater:
/// the maximum); as in NumPy, the first NaN wins over every number.
template <class T, class Better>
struct FirstExtremePosition {
    using value = T;
    using accumulator = Located<T>;
    using result = std::int64_t;
    static constexpr bool carries_index = true;
    static accumulator start(T x, std::size_t pos) noexcept { return {x, static_cast<std::int64_t>(pos)}; }
    static accumulator combine(accumulator kept, T x, std::size_t pos) noexcept {
        if (detail::is_nan(kept.value)) return kept;
        if (detail::is_nan(x) || Better{}(x, kept.value)) return start(x, pos);
        return kept;
    }
    static std::int64_t finish(accumulator acc, std::size_t) noexcept { return acc.position; }
};

template <class T>
struct ArgMin : FirstExtremePosition<T, Less> {
    static constexpr const char *name = "argmin";
};

template <class T>
struct ArgMax : FirstExtremePosition<T, Greater> {
    static constexpr const char *name = "argmax";
};

/// Running sums along an axis, each as the sum up to there would be.
template <class T>
struct CumulativeSum : Sum<T> {
    static constexpr const char *name = "cumsum";
    static constexpr bool scan = true;
};

// ---- rows: the reductions Array has as methods ------------------------------------------

/// The element type of a method's array result, from the input's (bool sums
/// along an axis keep bool: they tell whether any element is true).
template <ResultRule Rule, class T>
using rule_result_t = std::conditional_t<Rule == ResultRule::Float64, double, T>;

/// One reduction method of Array: `Description` names the engine's
/// description for each element type. Each method has two forms: without an
/// axis it returns the whole-array result as a Python scalar (of the type
/// `python_scalar` names); along one axis it returns a new array of the
/// rule's element type, in which a 1-D input leaves one element.
template <template <class> class Description, ResultRule Rule>
struct ReductionRow {
    template <class T>
    using description = Description<T>;
    static constexpr ResultRule result = Rule;

    const char *name;
    const char *doc;            // the documentation line
    const char *axis_doc;       // what the axis parameter is
    const char *returns_doc;    // what both forms return
    const char *python_scalar;  // the Python type of the whole-array form
    const char *example;        // doctest lines, or ""

    template <class T>
    static typename Description<T>::result whole(const Array<T> &a) {
        return reduce_all<Description<T>>(a);
    }

    /// Along `axis` (< a.ndim(), else std::out_of_range "reduce axis OOB").
    template <class T>
    static Array<rule_result_t<Rule, T>> along_axis(const Array<T> &a, std::size_t axis) {
        using D = Description<T>;
        if (axis >= a.ndim()) throw std::out_of_range("reduce axis OOB");
        std::vector<bool> reduced(a.ndim(), false);
        reduced[axis] = true;
        Array<typename D::result> out = reduce_marked<D>(a, reduced, false);
        if (out.ndim() == 0) out.resize({1});
        if constexpr (std::is_same_v<typename D::result, rule_result_t<Rule, T>>) return out;
        else return convert<rule_result_t<Rule, T>>(out);
    }
};

inline constexpr ReductionRow<Sum, ResultRule::Same> sum_row{
    "sum",
    "Sum of the elements, or along one axis.",
    "the dimension to sum over",
    "a Python scalar for the whole array (bool sums count as int), else a new array\n"
    "    with that dimension removed (a 1-D input gives a one-element array).",
    "int | float",
    ">>> a = mvn.array([[1, 2], [3, 4]])\n>>> a.sum()\n10\n>>> a.sum(axis=0).tolist()\n[4, 6]"};

inline constexpr ReductionRow<Min, ResultRule::Same> min_row{
    "min",
    "Smallest element, or the smallest along one axis.",
    "the dimension to reduce",
    "a Python scalar for the whole array, else a new array with that dimension removed.",
    "Scalar",
    ""};

inline constexpr ReductionRow<Max, ResultRule::Same> max_row{
    "max",
    "Largest element, or the largest along one axis.",
    "the dimension to reduce",
    "a Python scalar for the whole array, else a new array with that dimension removed.",
    "Scalar",
    ""};

inline constexpr ReductionRow<Mean, ResultRule::Float64> mean_row{
    "mean",
    "Arithmetic mean of the elements, or along one axis.",
    "the dimension to average over",
    "a float for the whole array, else a new float array with that dimension removed.",
    "float",
    ">>> mvn.array([1, 2, 3, 4]).mean()\n2.5"};

/// Every row, in the order Array's methods are registered.
inline constexpr std::tuple reduction_rows{sum_row, min_row, max_row, mean_row};

static_assert([] {
    // A row's name is its description's, which messages use.
    return std::apply(
        [](const auto &...row) {
            return ((std::string_view(row.name) ==
                     std::remove_cvref_t<decltype(row)>::template description<double>::name) &&
                    ...);
        },
        reduction_rows);
}());

}  // namespace morvane::ops
