// The Jacobi iteration keeps per-row maxima instead of scanning the triangle
// for every pivot; it must rotate exactly as the plain scan does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "morvane/linalg/eigen.h"

using namespace morvane;

namespace {

/// The iteration written plainly: a full row-major scan of the upper triangle
/// per rotation.
void reference_jacobi(std::vector<double> &M, std::vector<double> &V, std::size_t n, std::size_t budget, double tol) {
    for (std::size_t rotation = 0; rotation < budget; ++rotation) {
        double best = 0;
        std::size_t p = 0, q = 1;
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = r + 1; c < n; ++c)
                if (std::fabs(M[r * n + c]) > best) best = std::fabs(M[r * n + c]), p = r, q = c;
        if (best <= tol) break;
        const double app = M[p * n + p], aqq = M[q * n + q], apq = M[p * n + q];
        const double theta = (aqq - app) / (2 * apq);
        const double t =
            theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1)) : -1 / (std::sqrt(theta * theta + 1) - theta);
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == p || j == q) continue;
            const double mjp = M[j * n + p], mjq = M[j * n + q];
            M[p * n + j] = M[j * n + p] = c * mjp - s * mjq;
            M[q * n + j] = M[j * n + q] = s * mjp + c * mjq;
        }
        M[p * n + p] = c * c * app - 2 * c * s * apq + s * s * aqq;
        M[q * n + q] = s * s * app + 2 * c * s * apq + c * c * aqq;
        M[p * n + q] = M[q * n + p] = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const double vjp = V[j * n + p], vjq = V[j * n + q];
            V[j * n + p] = c * vjp - s * vjq;
            V[j * n + q] = s * vjp + c * vjq;
        }
    }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// Runs both on A and compares the upper triangle (diagonal included) and V
/// bit for bit; for a symmetric A the lower triangle is not kept up to date.
void expect_same_rotations(const std::vector<double> &A, std::size_t n, std::size_t budget) {
    std::vector<double> M = A, V(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) V[i * n + i] = 1;
    reference_jacobi(M, V, n, budget, 1e-10);

    std::vector<double> M2 = A, Vt(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) Vt[i * n + i] = 1;
    jacobi_rotate(M2.data(), Vt.data(), n, budget, 1e-10);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (j >= i) {
                ASSERT_TRUE(same_bits(M[i * n + j], M2[i * n + j])) << "M[" << i << "][" << j << "]";
            }
            ASSERT_TRUE(same_bits(V[i * n + j], Vt[j * n + i])) << "V[" << i << "][" << j << "]";
        }
}

std::vector<double> random_matrix(std::size_t n, unsigned seed, bool symmetric, bool small_integers) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<double> A(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const double v = small_integers ? small(gen) : normal(gen);
            A[i * n + j] = v;
            if (symmetric && j < i) A[i * n + j] = A[j * n + i];
        }
    return A;
}

}  // namespace

TEST(Jacobi, SameRotationsAsFullScanSymmetric) {
    // 64 rows go through the padded copy that keeps columns off a few cache sets.
    for (std::size_t n : {2u, 3u, 7u, 16u, 33u, 40u, 64u})
        for (unsigned seed = 0; seed < 3; ++seed)
            expect_same_rotations(random_matrix(n, seed, true, false), n, 20 * n * n);
}

TEST(Jacobi, SameRotationsWithTiedMagnitudes) {
    // Small integers make many off-diagonal magnitudes equal, so the
    // first-in-row-major-order rule decides most pivots.
    for (std::size_t n : {4u, 9u, 25u})
        for (unsigned seed = 0; seed < 4; ++seed)
            expect_same_rotations(random_matrix(n, seed, true, true), n, 20 * n * n);
}

TEST(Jacobi, RotationCreatesTieWithAnEarlierColumn) {
    // The first rotation, at (1, 2) with equal diagonal entries (c = s),
    // turns M[0][1] into exactly c, tying with M[0][3] = c further right: the
    // next pivot must be (0, 1), the first of the two in row-major order.
    const double c = 1 / std::sqrt(2.0);
    const std::vector<double> A = {3, 0.5, -0.5, c, 0.5, 0, 10, 0, -0.5, 10, 0, 0, c, 0, 0, -2};
    expect_same_rotations(A, 4, 2);
    expect_same_rotations(A, 4, 100);
}

TEST(Jacobi, SameRotationsNonSymmetric) {
    for (std::size_t n : {3u, 8u, 20u, 64u}) expect_same_rotations(random_matrix(n, 5, false, false), n, 300);
}

TEST(Jacobi, SameRotationsWithNaN) {
    std::vector<double> A = random_matrix(6, 1, true, false);
    A[1 * 6 + 4] = A[4 * 6 + 1] = std::numeric_limits<double>::quiet_NaN();
    expect_same_rotations(A, 6, 500);
}

TEST(Jacobi, BudgetStopsEarly) {
    for (std::size_t budget : {0u, 1u, 5u, 100u}) expect_same_rotations(random_matrix(12, 2, true, false), 12, budget);
}

TEST(Jacobi, ReachesTheUnitRoundoffWellWithinTheCap) {
    // The stopping rule of eig and svd: every off-diagonal entry at most
    // 2^-52 times the Frobenius norm, reached by rotations before the cap.
    for (std::size_t n : {2u, 10u, 64u, 131u}) {
        std::vector<double> M = random_matrix(n, 7, true, false), Vt(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) Vt[i * n + i] = 1;
        const double threshold = frobenius_norm_times(M.data(), M.size(), eigen_stop_tolerance);
        const std::size_t cap = jacobi_rotation_cap(n, eigen_stop_tolerance);
        const std::size_t rotations = jacobi_rotate(M.data(), Vt.data(), n, cap, threshold);
        EXPECT_LT(rotations, cap / 4) << n;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j) ASSERT_LE(std::fabs(M[i * n + j]), threshold) << n;
    }
}

TEST(Jacobi, CapLetsLargeMatricesConverge) {
    const std::size_t n = 30;
    std::vector<double> A = random_matrix(n, 9, true, false);
    Array<double> a(Shape{n, n});
    std::copy(A.begin(), A.end(), a.data());
    EigSymResult r = eig_sym(a, 1e-10);
    // Converged: A·v = λ·v for every pair.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i) {
            double av = 0;
            for (std::size_t j = 0; j < n; ++j) av += A[i * n + j] * r.vectors.data()[j * n + k];
            EXPECT_NEAR(av, r.values.data()[k] * r.vectors.data()[i * n + k], 1e-8);
        }
    EXPECT_GT(jacobi_rotation_cap(n, 1e-10), 100u);
}

TEST(Jacobi, NaNEigenvaluesSortLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(larger_eigenvalue(1.0, nan));
    EXPECT_FALSE(larger_eigenvalue(nan, 1.0));
    EXPECT_FALSE(larger_eigenvalue(nan, nan));
    EXPECT_TRUE(larger_eigenvalue(2.0, 1.0));
    EXPECT_FALSE(larger_eigenvalue(1.0, 1.0));
}

TEST(FrobeniusNorm, PlainWhereThePlainSumIsExactAndRightBeyond) {
    std::vector<double> x = random_matrix(7, 3, false, false);
    double plain = 0;
    for (double v : x) plain = v * v + plain;
    EXPECT_TRUE(same_bits(frobenius_norm_times(x.data(), x.size(), 1e-10), 1e-10 * std::sqrt(plain)));
    for (int k : {-1000, -600, -7, 9, 600, 1000}) {
        std::vector<double> y(x);
        for (double &v : y) v = std::ldexp(v, k);
        EXPECT_TRUE(same_bits(frobenius_norm_times(y.data(), y.size(), 1e-10), std::ldexp(1e-10 * std::sqrt(plain), k)))
            << k;
    }
    const double big[] = {3e300, -4e300}, zeros[] = {0.0, -0.0};
    EXPECT_DOUBLE_EQ(frobenius_norm_times(big, 2, 1e-10), 5e290);
    EXPECT_EQ(frobenius_norm_times(zeros, 2, 1e-10), 0.0);
    const double inf[] = {1.0, std::numeric_limits<double>::infinity()};
    const double nan[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(frobenius_norm_times(inf, 2, 2.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(frobenius_norm_times(nan, 2, 2.0)));
    const float f[] = {3.0f, 4.0f};
    EXPECT_EQ(frobenius_norm_times(f, 2, 1.0), 5.0);
}
