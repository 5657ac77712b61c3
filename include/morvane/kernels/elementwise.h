#pragma once
// Elementwise arithmetic and comparison along one row of operands.

#include <cstddef>

namespace morvane {

enum class ElementwiseOp { Add, Sub, Mul, TrueDiv, Eq, Ne };

}  // namespace morvane

namespace morvane::kernels {

/// out[j] = a[j * sa] op b[j * sb] for j < n: integers wrap in two's
/// complement, floats follow IEEE 754, comparisons give 0 or 1. For T in
/// std::int32_t, std::int64_t, float and double, with R = T (TrueDiv: floats
/// only) or, for Eq and Ne, R = std::uint8_t. Runs the unit of the
/// active kernel table.
template <ElementwiseOp Op, class T, class R>
void combine_row(const T *a, std::size_t sa, const T *b, std::size_t sb, R *out, std::size_t n) noexcept;

}  // namespace morvane::kernels
