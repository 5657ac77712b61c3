#pragma once
// The first extreme element of a contiguous run.

#include <cstddef>
#include <cstdint>

namespace morvane::kernels {

enum class Extreme : std::uint8_t { Min, Max };

/// What a scan of data[0..n) (n >= 1) gives when it starts at element 0 and
/// takes a later element only if it is strictly smaller (Min) or larger
/// (Max): for floats, element 0 when it is NaN, otherwise the first element,
/// in index order, equal to the extreme of the non-NaN elements. For T in
/// std::int32_t, std::int64_t, float and double; runs the unit of the active
/// kernel table, every one of which gives that same element.
template <class T>
T first_extreme(const T *data, std::size_t n, Extreme which) noexcept;

}  // namespace morvane::kernels
