#pragma once
// Inner product and norms of one-dimensional arrays.

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/wrapping.h"

namespace morvane {

/// Sum of a[i] * b[i] in index order from 0, each product rounded to T before
/// it is added (integers wrap).
template <class T>
T Array<T>::dot(const Array &other) const
    requires(!std::is_same_v<T, bool>)
{
    if (ndim_ != 1 || other.ndim_ != 1) throw std::invalid_argument("dot requires 1-D");
    if (size_ != other.size_) throw std::invalid_argument("dot size mismatch");
    const T *a = data();
    const T *b = other.data();
    const std::size_t sa = strides_[0], sb = other.strides_[0];
    T acc = 0;
    for (std::size_t i = 0; i < size_; ++i) acc = wrapping_add(acc, wrapping_mul(a[i * sa], b[i * sb]));
    return acc;
}

/// p = 0: the largest |x| (NaN never counts); p = 1: the sum of |x|; p = 2:
/// the square root of the sum of x * x; sums in index order, in double. All
/// three are 0 for an empty vector.
template <class T>
double Array<T>::norm(std::int64_t p) const {
    if (ndim_ != 1) throw std::invalid_argument("norm requires 1-D");
    if (p != 0 && p != 1 && p != 2) throw std::invalid_argument("norm: only p=0(inf),1,2");
    const storage_t<T> *x = data();
    const std::size_t step = strides_[0];
    double r = 0.0;
    for (std::size_t i = 0; i < size_; ++i) {
        const double v = convert_element<double>(load<T>(x[i * step]));
        if (p == 0) {
            if (std::fabs(v) > r) r = std::fabs(v);
        } else if (p == 1) {
            r += std::fabs(v);
        } else {
            r += v * v;
        }
    }
    return p == 2 ? std::sqrt(r) : r;
}

}  // namespace morvane
