#pragma once
// The Frobenius norm of a block of values, as a scale for relative stopping
// rules.

#include <cmath>
#include <cstddef>
#include <limits>

namespace morvane {

/// factor · sqrt(x[0]² + … + x[count−1]²), the squares added in index order in
/// double. The values are first brought near 1 by the power of two of the
/// largest magnitude and the result scaled back at the end: powers of two
/// scale exactly, so wherever the plain sum neither overflows nor underflows
/// the bits are those of factor · sqrt(Σ x²), and elsewhere the result is
/// still right instead of infinite or zero. Scaling the input by 2^k scales
/// the result by exactly 2^k. NaN anywhere gives NaN; an infinity, infinity.
template <class T>
double frobenius_norm_times(const T *x, std::size_t count, double factor) {
    double largest = 0.0;
    bool nan = false;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = std::fabs(static_cast<double>(x[i]));
        if (std::isnan(a)) nan = true;
        else if (a > largest) largest = a;
    }
    if (nan) return std::numeric_limits<double>::quiet_NaN();
    if (largest == 0.0 || std::isinf(largest)) return factor * largest;
    const int exponent = std::ilogb(largest);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::scalbn(static_cast<double>(x[i]), -exponent);
        sum = v * v + sum;
    }
    return std::scalbn(factor * std::sqrt(sum), exponent);
}

}  // namespace morvane
