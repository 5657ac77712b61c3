#pragma once
// Computing without the interpreter lock, so that other Python threads run
// meanwhile. The computation must hold no Python object and call no Python
// API: every input is converted and checked before, every Python result is
// built after. An exception thrown inside leaves with the lock taken again.

#include <nanobind/nanobind.h>

#include <cstddef>
#include <limits>

namespace morvane::py {

namespace nb = nanobind;

/// Work (multiply-adds, or elements read) from which a call gives the lock
/// up. Giving it up and taking it back costs about 0.1 us; the fastest
/// kernel (the matrix product, about 0.05 ns per multiply-add) needs some
/// 6 us for this much work, so the hand-over costs at most a few percent
/// there and far less elsewhere, while small calls keep the lock.
inline constexpr std::size_t kReleaseGilWork = std::size_t(1) << 17;

/// a * b * c, or SIZE_MAX when that does not fit.
inline std::size_t work_of(std::size_t a, std::size_t b, std::size_t c = 1) {
    std::size_t ab, abc;
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
        return std::numeric_limits<std::size_t>::max();
    return abc;
}

/// compute(), without the lock when `work` reaches kReleaseGilWork.
template <class F>
decltype(auto) without_gil(std::size_t work, F &&compute) {
    if (work < kReleaseGilWork) return compute();
    nb::gil_scoped_release released;
    return compute();
}

}  // namespace morvane::py
