// Every unit of the sparse-rows kernel gives the bits of the scalar steps it
// documents, NaN payloads included, at the widths where blocks of columns
// hand over to single vectors and to the scalar tail.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/sparse_rows.h"
#include "morvane/kernels/table.h"
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

template <class T, class I>
using Unit = void (*)(const std::uint64_t *, const I *, const T *, std::size_t, const T *, std::size_t, T *) noexcept;

/// A quiet NaN of the given sign and payload.
template <class T>
T nan_with(bool negative, unsigned payload) {
    using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
    const Bits sign = Bits(1) << (8 * sizeof(T) - 1);
    Bits bits = std::bit_cast<Bits>(std::numeric_limits<T>::quiet_NaN()) | Bits(payload);
    return std::bit_cast<T>(negative ? bits | sign : bits & ~sign);
}

/// Mostly ordinary values; for floats also zeros of both signs, infinities
/// and NaNs of several payloads (one of them signalling), so that two NaNs
/// meet in the products and sums.
template <class T>
std::vector<T> values(std::size_t n, std::mt19937_64 &gen) {
    std::uniform_int_distribution<int> kind(0, 15);
    std::uniform_int_distribution<std::int64_t> whole(-1000, 1000);
    std::vector<T> v(n);
    for (T &x : v) {
        const int c = kind(gen);
        if constexpr (std::is_floating_point_v<T>) {
            constexpr T inf = std::numeric_limits<T>::infinity();
            const T special[] = {T(0),
                                 -T(0),
                                 inf,
                                 -inf,
                                 nan_with<T>(false, 1),
                                 nan_with<T>(true, 2),
                                 std::numeric_limits<T>::signaling_NaN()};
            x = c < 7 ? special[c] : T(whole(gen)) / T(7);
        } else {
            x = c == 0 ? T(0) : static_cast<T>(whole(gen) * 1000003);
        }
    }
    return v;
}

/// The documented steps, one element at a time: each operation is given the
/// NaN it must keep as both operands, so the order the compiler picks for
/// them cannot matter.
template <class T, class I>
std::vector<T> reference(const std::vector<std::uint64_t> &ptr, const std::vector<I> &index, const std::vector<T> &vals,
                         const std::vector<T> &dense, std::size_t n) {
    const std::size_t rows = ptr.size() - 1;
    std::vector<T> out(rows * n);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            T acc = T(0);
            for (std::uint64_t t = ptr[r]; t < ptr[r + 1]; ++t) {
                const T x = dense[index[t] * n + c], a = vals[t];
                if constexpr (std::is_floating_point_v<T>) {
                    if (x == T(0)) continue;
                    const T p = x * (x != x ? x : a);
                    acc = p + (p != p ? p : acc);
                } else {
                    using U = std::make_unsigned_t<T>;
                    acc = static_cast<T>(U(x) * U(a) + U(acc));
                }
            }
            out[r * n + c] = acc == T(0) ? T(0) : acc;
        }
    return out;
}

template <class T, class I>
void check_unit(Unit<T, I> unit, const std::string &name) {
    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> row_length(0, 6);
    const std::size_t widths[] = {1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100};
    for (std::size_t n : widths) {
        const std::size_t rows = 9, inner = 11;
        std::vector<std::uint64_t> ptr{0};
        std::vector<I> index;
        for (std::size_t r = 0; r < rows; ++r) {
            const int len = row_length(gen);
            for (int t = 0; t < len; ++t) index.push_back(static_cast<I>(gen() % inner));
            ptr.push_back(index.size());
        }
        const auto vals = values<T>(index.size(), gen);
        const auto dense = values<T>(inner * n, gen);
        const auto want = reference(ptr, index, vals, dense, n);
        // Rows from the second on: the row pointers need not start at 0.
        std::vector<T> got(rows * n, T(9));
        unit(ptr.data(), index.data(), vals.data(), rows, dense.data(), n, got.data());
        unit(ptr.data() + 1, index.data(), vals.data(), rows - 1, dense.data(), n, got.data() + n);
        ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(T)), 0) << name << " n=" << n;
    }
}

template <class T>
class SparseRowUnits : public ::testing::Test {};
using Elements = ::testing::Types<float, double, std::int32_t, std::int64_t>;
TYPED_TEST_SUITE(SparseRowUnits, Elements);

TYPED_TEST(SparseRowUnits, EveryUnitTakesTheScalarSteps) {
    using T = TypeParam;
    check_unit<T, std::uint32_t>(&k::sparse_rows_times_dense<T, std::uint32_t>, "dispatch");
    check_unit<T, std::uint64_t>(&k::sparse_rows_times_dense<T, std::uint64_t>, "dispatch");
    for (k::Isa isa : usable_isas()) {
        const k::SparseRowKernels<T> &unit = k::kernel_table(isa).sparse_rows.of<T>();
        check_unit<T, std::uint32_t>(unit.by_u32, k::isa_name(isa));
        check_unit<T, std::uint64_t>(unit.by_u64, k::isa_name(isa));
    }
}

}  // namespace
