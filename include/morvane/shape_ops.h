#pragma once
// Transpose, main diagonal, the square matrix with a given diagonal, and
// reshape: new arrays of the input's element type.

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "morvane/array.h"

namespace morvane {

namespace detail {

/// out[j * r + i] = in[i * s0 + j * s1] over one tile, writing each output
/// row's run contiguously.
template <class T>
inline void transpose_tile(const T *__restrict in, std::size_t s0, std::size_t s1, T *__restrict out, std::size_t r,
                           std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) noexcept {
    for (std::size_t j = j0; j < j1; ++j)
        for (std::size_t i = i0; i < i1; ++i) out[j * r + i] = in[i * s0 + j * s1];
}

}  // namespace detail

/// The c x r transpose of an r x c matrix. Works through square tiles, so that
/// both the reads and the writes stay within a few cache lines per tile.
template <class T>
Array<T> transpose(const Array<T> &a) {
    if (a.ndim() != 2) throw std::logic_error("transpose requires 2-D");
    const std::size_t r = a.shape()[0], c = a.shape()[1];
    const std::size_t s0 = a.strides()[0], s1 = a.strides()[1];
    Array<T> out(Shape{c, r}, Uninitialized{});
    const storage_t<T> *in = a.data();
    storage_t<T> *dst = out.data();
    constexpr std::size_t tile = 32;
    for (std::size_t i0 = 0; i0 < r; i0 += tile) {
        const std::size_t i1 = std::min(i0 + tile, r);
        for (std::size_t j0 = 0; j0 < c; j0 += tile) {
            const std::size_t j1 = std::min(j0 + tile, c);
            if (s1 == 1) detail::transpose_tile(in, s0, 1, dst, r, i0, i1, j0, j1);  // unit step known
            else detail::transpose_tile(in, s0, s1, dst, r, i0, i1, j0, j1);
        }
    }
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
