#pragma once
// Ceiling division and rounding up to a multiple, for sizes and counts.
//
// Both are always inlined: the kernel units compiled for wider instruction
// sets include this header too, and an out-of-line copy of theirs could stand
// in for everyone's at link time.

#include <cstddef>

namespace morvane {

/// ⌈a / b⌉ for b > 0, without the overflow of (a + b - 1) / b near the top
/// of the range.
[[gnu::always_inline]] constexpr std::size_t ceil_div(std::size_t a, std::size_t b) noexcept {
    return a / b + (a % b != 0);
}

/// The smallest multiple of b (b > 0) that is at least a.
[[gnu::always_inline]] constexpr std::size_t round_up_to(std::size_t a, std::size_t b) noexcept {
    return ceil_div(a, b) * b;
}

}  // namespace morvane
