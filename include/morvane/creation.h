#pragma once
// Numeric ranges: arange's element counts and fills, for integer and float bounds.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "morvane/allocation_error.h"
#include "morvane/array.h"

namespace morvane {

/// Element count of a float range, saturated so that absurd counts fail in
/// the allocation rather than in an undefined conversion.
inline std::size_t range_count(double start, double stop, double step) noexcept {
    if (step == 0.0) return 0;
    const double span = stop - start;
    if (!((step > 0 && span > 0) || (step < 0 && span < 0))) return 0;
    const double q = std::ceil(span / step);
    if (!(q < 18446744073709551616.0)) return std::numeric_limits<std::size_t>::max();
    return q > 0 ? static_cast<std::size_t>(q) : 0;
}

/// Element count of an integer range, ceil(span / step), exact for any int64
/// inputs (a step of 0 counts nothing).
inline std::size_t range_count(std::int64_t start, std::int64_t stop, std::int64_t step) noexcept {
    const __int128 span = static_cast<__int128>(stop) - start;
    __int128 count = 0;
    if (step >= 1 && span >= 1) count = (span + step - 1) / step;
    else if (step < 0 && span < 0) count = (span + step + 1) / step;
    return static_cast<std::size_t>(count);
}

/// start, start + step, ... below stop (above it for a negative step), each
/// element computed as i * step + start. An empty range throws
/// "Array: dimension cannot be 0".
inline Array<double> arange(double start, double stop, double step) {
    const std::size_t count = range_count(start, stop, step);
    if (count == std::numeric_limits<std::size_t>::max()) {
        // Saturated: the length is too large for any count, shown as the quotient it is.
        char length[32];
        std::snprintf(length, sizeof length, "(%.6g,)", std::ceil((stop - start) / step));
        throw SizeTooLarge({"an array", std::string(length), kF64});
    }
    Array<double> out(Shape{count}, Uninitialized{});
    double *p = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) p[i] = static_cast<double>(i) * step + start;
    return out;
}

/// The integer range, each element reached by adding step to the previous one
/// (in unsigned arithmetic: the last element may lie near either end of the
/// 64-bit range, and no partial sum beyond it is formed).
inline Array<std::int64_t> arange(std::int64_t start, std::int64_t stop, std::int64_t step) {
    Array<std::int64_t> out(Shape{range_count(start, stop, step)}, Uninitialized{});
    const std::size_t count = out.size();
    std::int64_t *p = out.data();
    auto value = static_cast<std::uint64_t>(start);
    for (std::size_t i = 0; i < count; ++i, value += static_cast<std::uint64_t>(step))
        p[i] = static_cast<std::int64_t>(value);
    return out;
}

}  // namespace morvane
