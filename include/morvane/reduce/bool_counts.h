#pragma once
// Counts over stored bool bytes: any byte other than 0 is a true element
// (memory lent through the buffer protocol may hold any byte value).

#include <cstddef>
#include <cstdint>

namespace morvane {

/// Number of true elements of p[0..n).
inline std::int64_t count_true(const std::uint8_t *p, std::size_t n) noexcept {
    std::int64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] != 0;
    return count;
}

/// Whether any of p[0..n) is true; stops at the first that is.
inline bool any_true(const std::uint8_t *p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return true;
    return false;
}

/// Whether every one of p[0..n) is true; stops at the first that is not.
inline bool all_true(const std::uint8_t *p, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == 0) return false;
    return true;
}

}  // namespace morvane
