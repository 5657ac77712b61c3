#pragma once
// The determinant: the signed product of U's diagonal for floating types, the
// exact value for integer types.

#include <cstddef>
#include <type_traits>

#include "morvane/array.h"
#include "morvane/linalg/detail/exact.h"
#include "morvane/linalg/lu.h"

namespace morvane {

/// The determinant's type: the element type for floats; a 128-bit integer for
/// integer matrices, whose determinants easily outgrow their elements.
template <class T>
using determinant_t = std::conditional_t<std::is_integral_v<T>, exact::Int, T>;

/// det(A): for floating types the signed product of U's diagonal, accumulated
/// in the element type; for integer types the exact value (std::overflow_error
/// beyond 128 bits).
template <class T>
determinant_t<T> determinant(const Array<T> &A) {
    if constexpr (std::is_integral_v<T>) {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        if (n == 0) return 1;  // the empty product
        return exact::Echelon(A.data(), n).determinant();
    } else {
        const std::size_t n = square_extent(A, "lu requires 2-D", "lu requires square");
        const CompactLu<T> f = factorise_in_place(Array<T>(A));
        T d = f.swaps % 2 ? T(-1) : T(1);
        for (std::size_t i = 0; i < n; ++i) d = d * f.F.data()[i * n + i];
        return d;
    }
}

}  // namespace morvane
