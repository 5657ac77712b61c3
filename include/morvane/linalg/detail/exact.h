#pragma once
// Exact elimination of integer matrices: one-step fraction-free (Bareiss)
// elimination in 128-bit integers. Every intermediate is an integer minor of
// the input, so determinants, ranks and solutions come out exact; a value
// beyond 128 bits raises std::overflow_error rather than wrapping silently.

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvane {

namespace exact {

using Int = __int128;

inline constexpr const char *kOverflow = "integer elimination exceeds 128 bits";

inline Int mul(Int a, Int b) {
    Int r;
    if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error(kOverflow);
    return r;
}

inline Int sub(Int a, Int b) {
    Int r;
    if (__builtin_sub_overflow(a, b, &r)) throw std::overflow_error(kOverflow);
    return r;
}

/// a / b truncated toward zero; the one quotient that does not fit (−2^127 / −1) overflows.
inline Int div(Int a, Int b) {
    if (b == -1) return sub(0, a);
    return a / b;
}

/// |a| as an unsigned value (defined for −2^127 too).
inline unsigned __int128 abs(Int a) { return a < 0 ? -static_cast<unsigned __int128>(a) : a; }

/// An n×n integer matrix with `extra` right-hand-side columns, reduced to row
/// echelon form. Pivots are chosen by largest magnitude in their column (the
/// upper row on ties); a column without a non-zero candidate is passed over
/// while the row stays, so the pivot count is the rank.
class Echelon {
public:
    template <class T>
    Echelon(const T *a, std::size_t n, const T *rhs = nullptr, std::size_t extra = 0)
        : n_(n), width_(n + extra), m_(n * (n + extra)) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) at(i, j) = a[i * n + j];
            for (std::size_t j = 0; j < extra; ++j) at(i, n + j) = rhs[i * extra + j];
        }
        reduce();
    }

    std::size_t rank() const noexcept { return pivot_cols_.size(); }
    bool singular() const noexcept { return rank() < n_; }

    /// det(A): the last pivot of the full-rank echelon form, signed by the exchanges.
    Int determinant() const {
        if (singular()) return 0;
        Int last = at(n_ - 1, n_ - 1);
        return swaps_ % 2 ? sub(0, last) : last;
    }

    /// Magnitude of the k-th pivot of the exact (rational) LU factorisation:
    /// the ratio of consecutive fraction-free pivots.
    long double pivot_magnitude(std::size_t k) const {
        long double num = static_cast<long double>(at(k, pivot_cols_[k]));
        long double den = k == 0 ? 1.0L : static_cast<long double>(at(k - 1, pivot_cols_[k - 1]));
        long double q = num / den;
        return q < 0 ? -q : q;
    }

    /// The exact solution of A·X = B truncated toward zero, as T, row-major
    /// n × extra; an entry outside T's range raises std::overflow_error
    /// `too_wide` instead of wrapping. Requires a non-singular A.
    template <class T>
    std::vector<T> truncated_solution(const char *too_wide) const {
        const std::size_t extra = width_ - n_;
        const Int d = at(n_ - 1, n_ - 1);
        std::vector<T> x(n_ * extra);
        std::vector<Int> y(n_);
        // y = d·x is integral (Cramer's rule); each back-substitution quotient is exact.
        for (std::size_t c = 0; c < extra; ++c) {
            for (std::size_t i = n_; i-- > 0;) {
                Int s = mul(d, at(i, n_ + c));
                for (std::size_t j = i + 1; j < n_; ++j) s = sub(s, mul(at(i, j), y[j]));
                y[i] = div(s, at(i, i));
            }
            for (std::size_t i = 0; i < n_; ++i) {
                const Int q = div(y[i], d);
                if (q < std::numeric_limits<T>::min() || q > std::numeric_limits<T>::max())
                    throw std::overflow_error(too_wide);
                x[i * extra + c] = static_cast<T>(q);
            }
        }
        return x;
    }

private:
    Int &at(std::size_t i, std::size_t j) { return m_[i * width_ + j]; }
    const Int &at(std::size_t i, std::size_t j) const { return m_[i * width_ + j]; }

    void reduce() {
        Int previous = 1;
        std::size_t row = 0;
        for (std::size_t col = 0; col < n_ && row < n_; ++col) {
            std::size_t p = row;
            for (std::size_t i = row + 1; i < n_; ++i)
                if (abs(at(i, col)) > abs(at(p, col))) p = i;
            if (at(p, col) == 0) continue;
            if (p != row) {
                for (std::size_t j = 0; j < width_; ++j) std::swap(at(row, j), at(p, j));
                ++swaps_;
            }
            const Int pivot = at(row, col);
            for (std::size_t i = row + 1; i < n_; ++i) {
                const Int lead = at(i, col);
                for (std::size_t j = col + 1; j < width_; ++j)
                    at(i, j) = div(sub(mul(pivot, at(i, j)), mul(lead, at(row, j))), previous);
                at(i, col) = 0;
            }
            previous = pivot;
            pivot_cols_.push_back(col);
            ++row;
        }
    }

    std::size_t n_, width_;
    std::vector<Int> m_;
    std::vector<std::size_t> pivot_cols_;
    int swaps_ = 0;
};

}  // namespace exact

}  // namespace morvane
