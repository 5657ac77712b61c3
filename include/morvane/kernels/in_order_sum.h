#pragma once
// The in-order sum of floating-point data, in double, at vector speed
// wherever that gives the same bits.

#include <cstddef>

namespace morvane::kernels {

/// Elements the in-order sum takes at a time.
inline constexpr std::size_t kInOrderSumBlock = 32;

/// Continues the chain acc = acc + double(data[i]) for i = 0, 1, ... over a
/// prefix of data[0..n) and returns the prefix's length: n rounded down to a
/// multiple of kInOrderSumBlock, or less when it stopped early. Runs of
/// elements that no addition of the chain can round are added as vectors,
/// the others one by one; once the data keep rounding, it stops and leaves
/// the rest of the chain to the caller. The resulting acc is the plain
/// chain's, bit for bit, unless the chain meets a NaN: then it is a NaN, but
/// not necessarily the same one. For T in float and double; runs the unit of
/// the active kernel table, every one of which gives the same acc and length.
template <class T>
std::size_t in_order_sum_prefix(const T *data, std::size_t n, double &acc) noexcept;

}  // namespace morvane::kernels
