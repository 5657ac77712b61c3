#pragma once
// The extreme scan, compiled by each reduction unit for its own register
// width. Like lanes.h, everything lives in an unnamed namespace and calls no
// inline library function, so that no unit's code can stand in for another's.
//
// The vector lanes keep the scan's strict rule each, starting from a value
// every element beats or equals; NaN never wins a lane. Across lanes only
// equal values that differ in their bits (+0 and -0) are ambiguous, and the
// first zero in index order settles those: the answer does not depend on the
// number of lanes.

#include <cstddef>
#include <limits>
#include <type_traits>

namespace morvane::kernels {
namespace {

template <std::size_t Bytes, bool IsMax, class T>
T first_extreme_lanes(const T *data, std::size_t n) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        if (data[0] != data[0]) return data[0];  // NaN
    }
    using limits = std::numeric_limits<T>;
    constexpr T worst = IsMax ? (limits::has_infinity ? -limits::infinity() : limits::lowest())
                              : (limits::has_infinity ? limits::infinity() : limits::max());
    auto better = [](auto x, auto kept) {
        if constexpr (IsMax) return x > kept;
        else return x < kept;
    };
    typedef T V __attribute__((vector_size(Bytes)));
    constexpr std::size_t W = Bytes / sizeof(T);  // lanes per vector
    constexpr std::size_t U = 4;                  // vectors per step
    V acc[U];
    for (V &v : acc) v = V{} + worst;
    std::size_t i = 0;
    for (; i + U * W <= n; i += U * W)
        for (std::size_t u = 0; u < U; ++u) {
            V x;
            __builtin_memcpy(&x, data + i + u * W, sizeof(V));
            acc[u] = better(x, acc[u]) ? x : acc[u];
        }
    T lane[U * W];
    __builtin_memcpy(lane, acc, sizeof(lane));
    for (std::size_t l = 0; i + l < n; ++l) lane[l] = better(data[i + l], lane[l]) ? data[i + l] : lane[l];
    T best = lane[0];
    for (std::size_t l = 1; l < U * W; ++l) best = better(lane[l], best) ? lane[l] : best;
    if constexpr (std::is_floating_point_v<T>) {
        // Element 0 is a number, so `best` is the extreme of the numbers. Only
        // a zero has two forms: the first zero in index order is the answer.
        if (best == T(0))
            for (std::size_t k = 0;; ++k)
                if (data[k] == T(0)) return data[k];
    }
    return best;
}

}  // namespace
}  // namespace morvane::kernels

#define MORVANE_FIRST_EXTREME_UNIT(Bytes)                                                     \
    template <class T>                                                                        \
    T first_extreme(const T *data, std::size_t n, Extreme which) noexcept {                   \
        return which == Extreme::Max ? first_extreme_lanes<Bytes, true>(data, n)              \
                                     : first_extreme_lanes<Bytes, false>(data, n);            \
    }                                                                                         \
    template std::int32_t first_extreme(const std::int32_t *, std::size_t, Extreme) noexcept; \
    template std::int64_t first_extreme(const std::int64_t *, std::size_t, Extreme) noexcept; \
    template float first_extreme(const float *, std::size_t, Extreme) noexcept;               \
    template double first_extreme(const double *, std::size_t, Extreme) noexcept;
