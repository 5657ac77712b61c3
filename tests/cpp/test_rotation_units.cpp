// Every instruction-set unit of the rotation kernels, the portable one
// included, gives the results of the kernels' scalar definitions, at the
// sizes where vector loops hand over to their tails and with zeros of both
// signs, infinities and NaN in every lane. Which of
// two NaN operands an addition passes on is the compiler's choice, so the
// rotations get NaN only from their own invalid operations (inf*0, inf-inf),
// which all give the same one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/rotations.h"
#include "morvane/kernels/table.h"

namespace {

namespace k = morvane::kernels;

// A 256-bit register holds four doubles and a 512-bit one eight, so these lengths sit just below,
// at and just above whole registers. 0 checks the empty input.
const std::size_t kLengths[] = {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 100};

/// Values in [-2, 2] with zeros of both signs, infinities and (if `nan`)
/// NaN among them.
std::vector<double> values(std::size_t n, std::mt19937_64 &gen, bool nan = true) {
    std::uniform_real_distribution<double> value(-2, 2);
    // Four of the twelve kinds are special values, about a third of the elements. Kind 2 turns
    // into positive infinity when `nan` is false, so NaN can then arise only inside a rotation.
    std::uniform_int_distribution<int> kind(0, 11);
    std::vector<double> v(n);
    for (double &x : v) {
        const int c = kind(gen);
        x = c == 0   ? 0.0
            : c == 1 ? -0.0
            : c == 2 ? (nan ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity())
            : c == 3 ? -std::numeric_limits<double>::infinity()
                     : value(gen);
    }
    return v;
}

// Comparing bytes tells 0.0 from -0.0 and lets a NaN match one with the same bits; == would do the
// opposite on both counts. A failed ASSERT leaves this helper but not the calling test, which goes
// on.
void expect_same_bits(const std::vector<double> &got, const std::vector<double> &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0) << what << " at " << i;
}

struct Unit {
    const char *name;
    k::Isa isa;
};

const Unit kUnits[] = {
    {"portable", k::Isa::Portable},
#if defined(__x86_64__)
    {"avx2", k::Isa::Avx2},
    {"avx512", k::Isa::Avx512},
#endif
};

/// The kernels element by element, as rotations.h defines them: what every
/// unit must match bit for bit.
namespace definition {

// Both inputs are read before either output is written, so x may be a and y may be b. The tests
// below rely on this to rotate the wanted rows in place.
void rotate(const double *a, const double *b, double *x, double *y, double c, double s, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        const double aj = a[j], bj = b[j];
        x[j] = c * aj - s * bj;
        y[j] = s * aj + c * bj;
    }
}

// The strict comparison keeps the first of equal magnitudes and is false for NaN. An empty row, or
// one of zeros and NaN alone, therefore gives value 0.0 and index n.
k::Largest largest_magnitude(const double *x, std::size_t n) {
    k::Largest best{0.0, n};
    for (std::size_t c = 0; c < n; ++c)
        if (std::fabs(x[c]) > best.value) best = {std::fabs(x[c]), c};
    return best;
}

// A row counts when at[r] is one of the two columns ca and cb, or when |a[r]| or |b[r]| reaches
// least[r], equality included. A NaN in a or b fails its comparison, and n means that no row was
// found.
std::size_t first_to_revisit(const double *a, const double *b, const double *least, const std::size_t *at,
                             std::size_t ca, std::size_t cb, std::size_t n) {
    for (std::size_t r = 0; r < n; ++r)
        if (at[r] == ca || at[r] == cb || std::fabs(a[r]) >= least[r] || std::fabs(b[r]) >= least[r]) return r;
    return n;
}

}  // namespace definition

class RotationUnits : public ::testing::TestWithParam<Unit> {
protected:
    void SetUp() override {
        // The comparison relies on the Isa values being ordered from the least capable unit up.
        // Skipping in SetUp keeps the test body from running, so a unit above the active one is
        // not called.
        if (k::active_isa() < GetParam().isa) GTEST_SKIP() << "no " << GetParam().name << " here";
    }
};

TEST_P(RotationUnits, RotateInPlaceAndApart) {
    const k::RotationKernels &u = k::kernel_table(GetParam().isa).rotations;
    std::mt19937_64 gen(4);
    for (double s : {-0.6, 0.0, -0.0}) {
        // -0.0 == 0 holds, so zeros of both signs pair with c = 1. These products still matter: 0
        // * inf is NaN, and the sign of s can reach the zeros in the results.
        const double c = s == 0 ? 1.0 : 0.8;
        for (std::size_t n : kLengths) {
            const auto a = values(n, gen, false), b = values(n, gen, false);
            std::vector<double> xp(n), yp(n), xv(n), yv(n);
            definition::rotate(a.data(), b.data(), xp.data(), yp.data(), c, s, n);
            u.rotate(a.data(), b.data(), xv.data(), yv.data(), c, s, n);
            expect_same_bits(xv, xp, "rotate x " + std::to_string(n));
            expect_same_bits(yv, yp, "rotate y " + std::to_string(n));
            auto ap = a, bp = b;
            u.rotate(ap.data(), bp.data(), ap.data(), bp.data(), c, s, n);
            expect_same_bits(ap, xp, "rotate in place x " + std::to_string(n));
            expect_same_bits(bp, yp, "rotate in place y " + std::to_string(n));
        }
    }
}

TEST_P(RotationUnits, RotationWithSearchAsRotationThenSearches) {
    const k::RotationKernels &u = k::kernel_table(GetParam().isa).rotations;
    std::mt19937_64 gen(8);
    for (std::size_t n : kLengths) {
        if (n < 2) continue;
        std::uniform_int_distribution<std::size_t> at(0, n - 1);
        for (int round = 0; round < 30; ++round) {
            // Rows of small integers rotated by c = s give many ties; the
            // others bring zeros of both signs, infinities and NaN.
            const bool ties = round % 3 == 0;
            auto x = values(n, gen, false), y = values(n, gen, false);
            if (ties)
                for (std::size_t j = 0; j < n; ++j) x[j] = double(int(x[j] * 2)), y[j] = double(int(y[j] * 2));
            const double c = ties ? std::sqrt(0.5) : 0.8, s = ties ? std::sqrt(0.5) : -0.6;
            // The column to be zeroed lies at most eight past from_x, cut to the last one: n = 16,
            // from_x = 12 and an offset of 7 give min(15, 19) = 15.
            std::size_t from_x = at(gen), zero = std::min(n - 1, from_x + at(gen) % 9), from_y = at(gen);
            // Here x is searched whole and y not at all; the search over no elements must give
            // value 0.0 and first = 0.
            if (round % 5 == 1) from_x = 0, from_y = n;
            auto xw = x, yw = y;
            definition::rotate(xw.data(), yw.data(), xw.data(), yw.data(), c, s, n);
            // The zero goes in after the rotation and before the searches, so the rotated value of
            // that column cannot be reported as the largest.
            xw[zero] = 0.0;
            const k::Largest want_x = definition::largest_magnitude(xw.data() + from_x, n - from_x);
            const k::Largest want_y = definition::largest_magnitude(yw.data() + from_y, n - from_y);
            const k::RotatedLargest got = u.rotate_and_search(x.data(), y.data(), c, s, n, zero, from_x, from_y);
            const std::string what = "rotate_and_search " + std::to_string(n) + " round " + std::to_string(round);
            expect_same_bits(x, xw, what);
            expect_same_bits(y, yw, what);
            ASSERT_EQ(std::memcmp(&got.x.value, &want_x.value, sizeof(double)), 0) << what;
            ASSERT_EQ(got.x.first, want_x.first) << what;
            ASSERT_EQ(std::memcmp(&got.y.value, &want_y.value, sizeof(double)), 0) << what;
            ASSERT_EQ(got.y.first, want_y.first) << what;
        }
    }
}

TEST_P(RotationUnits, BatchOfRotationsAsOneByOne) {
    const k::RotationKernels &u = k::kernel_table(GetParam().isa).rotations;
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> angle(-3.2, 3.2);
    for (std::size_t rows : {2u, 5u, 40u})
        for (std::size_t width : kLengths) {
            // The three extra columns of each row are compared as well, so a kernel that changes
            // anything past width fails.
            const std::size_t ld = width + 3;
            std::uniform_int_distribution<std::size_t> row(0, rows - 1);
            std::vector<k::PlaneRotation> rot;
            for (int i = 0; i < 60; ++i) {
                const std::size_t p = row(gen), q = row(gen);
                const double a = angle(gen);
                // Equal rows are left out and the pair is sorted, so p < q holds. With 2 or 5 rows
                // many rotations share a row, and those do not commute in general: the batch must
                // act as if run in list order.
                if (p != q) rot.push_back({std::min(p, q), std::max(p, q), std::cos(a), std::sin(a)});
            }
            const auto R = values(rows * ld, gen, false);
            auto want = R, got = R;
            for (const auto &r : rot) {
                double *x = want.data() + r.p * ld, *y = want.data() + r.q * ld;
                definition::rotate(x, y, x, y, r.c, r.s, width);
            }
            u.apply_rotations(got.data(), ld, width, rot.data(), rot.size());
            expect_same_bits(got, want, "apply_rotations " + std::to_string(rows) + "x" + std::to_string(width));
        }
}

TEST_P(RotationUnits, MagnitudeSearches) {
    const k::RotationKernels &u = k::kernel_table(GetParam().isa).rotations;
    std::mt19937_64 gen(5);
    for (std::size_t n : kLengths)
        for (int round = 0; round < 20; ++round) {
            auto x = values(n, gen);
            // Ties: the largest magnitude several times, with either sign.
            if (n > 2) x[n / 2] = 2.0, x[n - 1] = -2.0, x[n / 3] = 2.0;
            const k::Largest want = definition::largest_magnitude(x.data(), n);
            const k::Largest got = u.largest_magnitude(x.data(), n);
            ASSERT_EQ(std::memcmp(&got.value, &want.value, sizeof(double)), 0) << n;
            ASSERT_EQ(got.first, want.first) << n;
        }
    // The largest only past the last whole register, then also before it.
    for (std::size_t n : kLengths) {
        if (n == 0) continue;
        std::vector<double> y(n, -1.0);
        y[n - 1] = 3.0;
        EXPECT_EQ(u.largest_magnitude(y.data(), n).first, n - 1) << n;
        for (std::size_t k = 0; k + 1 < n; k += 3) {
            // The tie with the 3.0 at the end must go to the earlier index. Resetting the element
            // afterwards keeps it from hiding the next, later k.
            y[k] = -3.0;
            EXPECT_EQ(u.largest_magnitude(y.data(), n).first, k) << n << " " << k;
            y[k] = -1.0;
        }
    }
    // Seventeen elements fill two registers of eight and leave one over. NaN alone gives value 0.0
    // and index 17. Then -0.0 does not exceed 0.0 either, so -3.0 in the last element wins, until
    // the equal magnitude at 9 comes before it.
    std::vector<double> x(17, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(u.largest_magnitude(x.data(), x.size()).value, 0.0);
    EXPECT_EQ(u.largest_magnitude(x.data(), x.size()).first, x.size());
    x[3] = -0.0, x[16] = -3.0;
    EXPECT_EQ(u.largest_magnitude(x.data(), x.size()).first, 16u);
    x[9] = 3.0;
    EXPECT_EQ(u.largest_magnitude(x.data(), x.size()).first, 9u);
}

TEST_P(RotationUnits, FirstToRevisit) {
    const k::RotationKernels &u = k::kernel_table(GetParam().isa).rotations;
    std::mt19937_64 gen(6);
    std::uniform_real_distribution<double> least(0.0, 4.0);
    std::uniform_int_distribution<std::size_t> column(0, 40);
    for (std::size_t n : kLengths)
        for (int round = 0; round < 50; ++round) {
            const auto a = values(n, gen), b = values(n, gen);
            std::vector<double> l(n);
            std::vector<std::size_t> at(n);
            for (std::size_t r = 0; r < n; ++r) {
                // A least of 0.0 is reached by a magnitude of 0.0 already, so in these rounds the
                // scan stops at the latest where a or b is not NaN.
                l[r] = round % 5 == 0 ? 0.0 : least(gen);
                // The largest size_t equals neither 17 nor 33, so these rows can stop the scan
                // through their values alone.
                at[r] = r % 7 == 0 ? std::numeric_limits<std::size_t>::max() : column(gen);
            }
            ASSERT_EQ(u.first_to_revisit(a.data(), b.data(), l.data(), at.data(), 17, 33, n),
                      definition::first_to_revisit(a.data(), b.data(), l.data(), at.data(), 17, 33, n))
                << n;
        }
}

INSTANTIATE_TEST_SUITE_P(Units, RotationUnits, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<Unit> &info) { return std::string(info.param.name); });

}  // namespace
