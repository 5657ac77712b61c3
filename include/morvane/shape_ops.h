#pragma once
// Transpose, main diagonal, the square matrix with a given diagonal, and
// reshape: new arrays of the input's element type.

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "morvane/array.h"
#include "morvane/kernels/transpose.h"
#include "morvane/parallel.h"

namespace morvane {

/// The c x r transpose of an r x c matrix, by the transpose kernel of the
/// active instruction set (on the pool for large ones).
template <class T>
Array<T> transpose(const Array<T> &a) {
    if (a.ndim() != 2) throw std::logic_error("transpose requires 2-D");
    const std::size_t r = a.shape()[0], c = a.shape()[1];
    const std::size_t s0 = a.strides()[0], s1 = a.strides()[1];
    Array<T> out(Shape{c, r}, Uninitialized{});
    kernels::transpose(a.data(), s0, s1, out.data(), r, c, share_for(r * c, parallel_threshold));
    return out;
}

/// The main diagonal of a matrix: min(r, c) elements.
template <class T>
Array<T> diagonal(const Array<T> &a) {
    if (a.ndim() != 2) throw std::invalid_argument("diagonal requires 2-D");
    const std::size_t n = std::min(a.shape()[0], a.shape()[1]);
    const std::size_t step = a.strides()[0] + a.strides()[1];
    Array<T> out(Shape{n}, Uninitialized{});
    for (std::size_t i = 0; i < n; ++i) out.data()[i] = a.data()[i * step];
    return out;
}

/// The n x n matrix with d on its diagonal and zeros (false) elsewhere.
template <class T>
Array<T> diag(const Array<T> &d) {
    if (d.ndim() != 1) throw std::invalid_argument("diag requires 1-D");
    const std::size_t n = d.size();
    Array<T> out(Shape{n, n});
    for (std::size_t i = 0; i < n; ++i) out.data()[i * (n + 1)] = d.data()[i * d.strides()[0]];
    return out;
}

/// a's elements in flat storage order under a new shape: the first
/// min(old, new) of them, zero-padded. A copy of the same size keeps a's
/// layout; one made at a new size is row-major.
template <class T>
Array<T> reshape(const Array<T> &a, const Shape &shape) {
    if (saturating_count(shape) == a.size()) {
        Array<T> out = a;
        out.resize(shape);
        return out;
    }
    // Made at the new size directly rather than copied and then resized.
    Array<T> out(Shape{1});
    out.resize(shape);
    std::copy_n(a.data(), std::min(out.size(), a.size()), out.data());
    return out;
}

}  // namespace morvane
