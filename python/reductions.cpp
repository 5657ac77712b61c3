// sum, min, max and mean of an Array, whole or along one axis.

#include <cstdint>

#include "bindings.h"
#include "morvane/reduce.h"
#include "without_gil.h"

namespace morvane::py {

nb::object array_sum(const MvnArray &a) {
    return visit_array(
        a, [](const auto &arr) { return scalar_to_python(without_gil(arr.size(), [&] { return sum_of(arr); })); });
}

nb::object array_min(const MvnArray &a) {
    return visit_array(
        a, [](const auto &arr) { return scalar_to_python(without_gil(arr.size(), [&] { return min_of(arr); })); });
}

nb::object array_max(const MvnArray &a) {
    return visit_array(
        a, [](const auto &arr) { return scalar_to_python(without_gil(arr.size(), [&] { return max_of(arr); })); });
}

nb::object array_mean(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) -> nb::object {
        return nb::float_(without_gil(arr.size(), [&] { return mean(arr); }));
    });
}

MvnArray array_sum_axis(const MvnArray &a, nb::handle axis_arg) {
    const std::int64_t axis = int64_argument(axis_arg, "sum: axis must be an int");
    return visit_array(a, [axis](const auto &arr) -> MvnArray {
        const std::size_t k = normalize_axis(arr, axis);
        return without_gil(arr.size(), [&] { return reduce_axis(arr, k); });
    });
}

MvnArray array_min_axis(const MvnArray &a, nb::handle axis_arg) {
    const std::int64_t axis = int64_argument(axis_arg, "min: axis must be an int");
    return visit_array(a, [axis](const auto &arr) -> MvnArray {
        const std::size_t k = normalize_axis(arr, axis);
        return without_gil(arr.size(), [&] { return min_axis(arr, k); });
    });
}

MvnArray array_max_axis(const MvnArray &a, nb::handle axis_arg) {
    const std::int64_t axis = int64_argument(axis_arg, "max: axis must be an int");
    return visit_array(a, [axis](const auto &arr) -> MvnArray {
        const std::size_t k = normalize_axis(arr, axis);
        return without_gil(arr.size(), [&] { return max_axis(arr, k); });
    });
}

MvnArray array_mean_axis(const MvnArray &a, nb::handle axis_arg) {
    const std::int64_t axis = int64_argument(axis_arg, "mean: axis must be an int");
    return visit_array(a, [axis](const auto &arr) -> MvnArray {
        const std::size_t k = normalize_axis(arr, axis);
        return without_gil(arr.size(), [&] { return mean_axis(arr, k); });
    });
}

}  // namespace morvane::py
