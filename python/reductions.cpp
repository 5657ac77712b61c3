// sum, min, max and mean of an Array, whole or along one axis.

#include <cstdint>

#include "bindings.h"
#include "morvane/reduce.h"

namespace morvane::py {

nb::object array_sum(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return scalar_to_python(sum_of(arr)); });
}

nb::object array_min(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return scalar_to_python(min_of(arr)); });
}

nb::object array_max(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) { return scalar_to_python(max_of(arr)); });
}

nb::object array_mean(const MvnArray &a) {
    return visit_array(a, [](const auto &arr) -> nb::object { return nb::float_(mean(arr)); });
}

MvnArray array_sum_axis(const MvnArray &a, std::int64_t axis) {
    return visit_array(a, [axis](const auto &arr) -> MvnArray { return reduce_axis(arr, normalize_axis(arr, axis)); });
}

MvnArray array_min_axis(const MvnArray &a, std::int64_t axis) {
    return visit_array(a, [axis](const auto &arr) -> MvnArray { return min_axis(arr, normalize_axis(arr, axis)); });
}

MvnArray array_max_axis(const MvnArray &a, std::int64_t axis) {
    return visit_array(a, [axis](const auto &arr) -> MvnArray { return max_axis(arr, normalize_axis(arr, axis)); });
}

MvnArray array_mean_axis(const MvnArray &a, std::int64_t axis) {
    return visit_array(a, [axis](const auto &arr) -> MvnArray { return mean_axis(arr, normalize_axis(arr, axis)); });
}

}  // namespace morvane::py
