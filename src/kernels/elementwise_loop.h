#pragma once
// The elementwise row loop, compiled by each elementwise unit for its own
// instruction set. Like lanes.h, everything lives in an unnamed namespace and
// calls no inline function another unit might also instantiate (the rows'
// scalar definitions are always inlined), so that no unit's code can stand in
// for another's.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "morvane/dtype.h"
#include "morvane/ops/table.h"

namespace morvane::kernels {
namespace {

/// Steps of 1 and 0 get their own loops so that the compiler vectorises the
/// common cases.
template <class Row, class T, class S>
void map_row_loop(const T *const *in, const std::size_t *steps, S *__restrict out, std::size_t n) noexcept {
    if constexpr (Row::arity == 1) {
        const T *__restrict a = in[0];
        const std::size_t sa = steps[0];
        if (sa == 1) {
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(a[j]));
        } else {
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(a[j * sa]));
        }
    } else {
        static_assert(Row::arity == 2, "rows of more operands want a loop of their own");
        const T *__restrict a = in[0];
        const T *__restrict b = in[1];
        const std::size_t sa = steps[0], sb = steps[1];
        if (sa == 1 && sb == 1) {
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(a[j], b[j]));
        } else if (sa == 1 && sb == 0) {
            const T s = *b;
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(a[j], s));
        } else if (sa == 0 && sb == 1) {
            const T s = *a;
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(s, b[j]));
        } else {
            for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<S>(Row::scalar(a[j * sa], b[j * sb]));
        }
    }
}

}  // namespace
}  // namespace morvane::kernels
