#pragma once
// The strict scans of minima and maxima: the first element, replaced only by
// a strictly smaller (larger) one, so that a NaN in first place stays and
// any later NaN is passed over.

#include <cstddef>

#include "morvane/kernels/extreme.h"

namespace morvane {

struct Less {
    template <class T>
    constexpr auto operator()(T a, T b) const noexcept {
        return a < b;
    }
};
struct Greater {
    template <class T>
    constexpr auto operator()(T a, T b) const noexcept {
        return a > b;
    }
};

/// What a scan of data[0..n) (n >= 1) gives when it starts at element 0 and
/// takes a later element only if better(x, running) holds (Less or Greater):
/// see kernels::first_extreme.
template <class T, class Better>
T first_extreme(const T *data, std::size_t n, Better) noexcept {
    constexpr bool is_max = Better{}(T(1), T(0));
    return kernels::first_extreme(data, n, is_max ? kernels::Extreme::Max : kernels::Extreme::Min);
}

/// Minima and maxima of fewer elements stay on the calling thread: the
/// vector scan gets through them faster than a worker would take to start.
/// The answer is the same either way.
inline constexpr std::size_t kExtremeOnCallerElements = std::size_t(1) << 20;

}  // namespace morvane
