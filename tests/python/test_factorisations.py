"""lu, solve, inv/inverse, det/determinant, rank, qr, cholesky, eig and svd."""

import math
from fractions import Fraction

import numpy as np
import pytest

import morvane as mvn

DTYPES = {np.float32: mvn.f32, np.float64: mvn.f64, np.int32: mvn.i32, np.int64: mvn.i64, np.bool_: mvn.bool}


def arr(x, dtype=np.float64):
    """A Morvane array holding x (converted to the NumPy dtype given)."""
    return mvn.array(np.asarray(x, dtype=dtype))


def npy(a):
    return np.array(np.asarray(a))


def rng(seed=0):
    return np.random.default_rng(seed)


def bits_equal(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


# ---- reference procedures, step for step in the element type ---------------------------------


def reference_lu(a):
    U = np.array(a)
    n = U.shape[0]
    L = np.eye(n, dtype=U.dtype)
    perm = list(range(n))
    swaps = 0
    for k in range(n):
        mags = np.abs(U[k:, k].astype(np.float64))
        best, p = mags[0], k
        for i in range(1, n - k):
            if mags[i] > best:
                best, p = mags[i], k + i
        if best == 0:
            continue
        if p != k:
            U[[k, p]] = U[[p, k]]
            L[[k, p], :k] = L[[p, k], :k]
            perm[k], perm[p] = perm[p], perm[k]
            swaps += 1
        for j in range(k + 1, n):
            m = U[j, k] / U[k, k]
            L[j, k] = m
            U[j, k + 1:] = U[j, k + 1:] - m * U[k, k + 1:]
            U[j, k] = 0
    return L, U, perm, swaps


def reference_solve(a, b):
    L, U, perm, _ = reference_lu(a)
    n = a.shape[0]
    x = np.array(b)[perm]
    for i in range(n):
        for j in range(i):
            x[i] = x[i] - L[i, j] * x[j]
    for i in reversed(range(n)):
        for j in range(i + 1, n):
            x[i] = x[i] - U[i, j] * x[j]
        x[i] = x[i] / U[i, i]
    return x


def reference_qr(a):
    Q = np.array(a)
    m, n = Q.shape
    R = np.zeros((n, n), dtype=Q.dtype)
    for i in range(n):
        for j in range(i):
            r = Q.dtype.type(0)
            for k in range(m):
                r = r + Q[k, j] * Q[k, i]
            R[j, i] = r
            Q[:, i] = Q[:, i] - r * Q[:, j]
        nu = 0.0
        for k in range(m):
            nu = nu + float(Q[k, i]) * float(Q[k, i])
        R[i, i] = math.sqrt(nu)
        Q[:, i] = Q[:, i] / R[i, i]
    return Q, R


def reference_cholesky(a):
    n = a.shape[0]
    L = np.zeros_like(a)
    for i in range(n):
        for j in range(i + 1):
            s = a[i, j]
            for k in range(j):
                s = s - L[i, k] * L[j, k]
            L[i, j] = np.sqrt(s) if i == j else s / L[j, j]
    return L


def reference_jacobi(a, budget=100, tol=2.0**-52):
    """Diagonal and V after the plain iteration, and the rotations it made."""
    M = np.array(a, dtype=np.float64)
    n = M.shape[0]
    V = np.eye(n)
    threshold = tol * math.sqrt(sum(float(x) * float(x) for x in M.ravel()))
    for rotations in range(budget + 1):
        if rotations == budget:
            break
        best, p, q = 0.0, 0, 1
        for r in range(n):
            for c in range(r + 1, n):
                if abs(M[r, c]) > best:
                    best, p, q = abs(M[r, c]), r, c
        if best <= threshold:
            break
        app, aqq, apq = M[p, p], M[q, q], M[p, q]
        theta = (aqq - app) / (2 * apq)
        t = 1 / (theta + math.sqrt(theta * theta + 1)) if theta >= 0 else -1 / (math.sqrt(theta * theta + 1) - theta)
        c = 1 / math.sqrt(t * t + 1)
        s = t * c
        for j in range(n):
            if j in (p, q):
                continue
            mjp, mjq = M[j, p], M[j, q]
            M[p, j] = M[j, p] = c * mjp - s * mjq
            M[q, j] = M[j, q] = s * mjp + c * mjq
        M[p, p] = c * c * app - 2 * c * s * apq + s * s * aqq
        M[q, q] = s * s * app + 2 * c * s * apq + c * c * aqq
        M[p, q] = M[q, p] = 0
        for j in range(n):
            vjp, vjq = V[j, p], V[j, q]
            V[j, p] = c * vjp - s * vjq
            V[j, q] = s * vjp + c * vjq
    return np.diag(M).copy(), V, rotations


def exact_solution(a, b):
    """A⁻¹·b in exact rationals (a, b integer NumPy arrays), or None when singular."""
    n = a.shape[0]
    rows = [[Fraction(int(v)) for v in a[i]] + [Fraction(int(v)) for v in np.atleast_1d(b[i])] for i in range(n)]
    for k in range(n):
        p = next((i for i in range(k, n) if rows[i][k] != 0), None)
        if p is None:
            return None
        rows[k], rows[p] = rows[p], rows[k]
        for i in range(n):
            if i != k and rows[i][k] != 0:
                f = rows[i][k] / rows[k][k]
                rows[i] = [x - f * y for x, y in zip(rows[i], rows[k])]
    return [[r[j] / r[k] for j in range(n, len(r))] for k, r in enumerate(rows)]


def exact_det(a):
    n = a.shape[0]
    rows = [[Fraction(int(v)) for v in a[i]] for i in range(n)]
    det = Fraction(1)
    for k in range(n):
        p = next((i for i in range(k, n) if rows[i][k] != 0), None)
        if p is None:
            return 0
        if p != k:
            rows[k], rows[p] = rows[p], rows[k]
            det = -det
        det *= rows[k][k]
        for i in range(k + 1, n):
            f = rows[i][k] / rows[k][k]
            rows[i] = [x - f * y for x, y in zip(rows[i], rows[k])]
    return int(det)


def exact_rank(a):
    rows = [[Fraction(int(v)) for v in row] for row in a]
    rank, n = 0, len(rows)
    for col in range(n):
        p = next((i for i in range(rank, n) if rows[i][col] != 0), None)
        if p is None:
            continue
        rows[rank], rows[p] = rows[p], rows[rank]
        for i in range(rank + 1, n):
            f = rows[i][col] / rows[rank][col]
            rows[i] = [x - f * y for x, y in zip(rows[i], rows[rank])]
        rank += 1
    return rank


def truncate(q):
    return int(q)  # int() of a Fraction truncates toward zero


def wrap(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


# ---- argument checks shared by the functions -----------------------------------------------------

ONE_ARRAY_FUNCTIONS = [mvn.lu, mvn.inv, mvn.inverse, mvn.det, mvn.determinant, mvn.rank, mvn.qr, mvn.cholesky,
                       mvn.eig, mvn.svd]


@pytest.mark.parametrize("fn", ONE_ARRAY_FUNCTIONS)
def test_non_array_argument_is_rejected_by_the_dispatcher(fn):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        fn([[1.0, 0.0], [0.0, 1.0]])


@pytest.mark.parametrize("fn, message", [
    (mvn.lu, "lu does not support bool arrays"),
    (mvn.inv, "inverse does not support bool arrays"),
    (mvn.inverse, "inverse does not support bool arrays"),
    (mvn.det, "det does not support bool arrays"),
    (mvn.determinant, "det does not support bool arrays"),
    (mvn.rank, "rank does not support bool arrays"),
    (mvn.qr, "qr does not support bool arrays"),
    (mvn.cholesky, "cholesky does not support bool arrays"),
    (mvn.eig, "eig requires a float array (f32 or f64)"),
])
def test_bool_arrays_are_refused(fn, message):
    with pytest.raises(TypeError, match=f"^{message}$".replace("(", r"\(").replace(")", r"\)")):
        fn(arr([[True, False], [False, True]], np.bool_))


@pytest.mark.parametrize("fn, shape, exc, message", [
    (mvn.lu, (4,), ValueError, "lu requires 2-D"),
    (mvn.lu, (2, 3), ValueError, "lu requires square"),
    (mvn.lu, (2, 2, 2), ValueError, "lu requires 2-D"),
    (mvn.det, (4,), ValueError, "lu requires 2-D"),
    (mvn.det, (3, 2), ValueError, "lu requires square"),
    (mvn.inv, (4,), ValueError, "inverse requires square 2-D"),
    (mvn.inverse, (2, 3), ValueError, "inverse requires square 2-D"),
    (mvn.rank, (4,), ValueError, "rank requires 2-D"),
    (mvn.rank, (2, 3), ValueError, "lu requires square"),
    (mvn.qr, (4,), ValueError, "qr requires 2-D"),
    (mvn.qr, (2, 3), ValueError, "qr requires m>=n"),
    (mvn.cholesky, (4,), ValueError, "cholesky requires 2-D"),
    (mvn.cholesky, (2, 3), ValueError, "cholesky requires square"),
    (mvn.eig, (4,), ValueError, "eig_sym requires 2-D"),
    (mvn.eig, (2, 3), ValueError, "eig_sym requires square"),
])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_shape_messages(fn, shape, exc, message, dtype):
    if fn is mvn.eig and dtype in (np.int64, np.int32):
        dtype = np.float32
    a = arr(np.ones(shape), dtype)
    with pytest.raises(exc, match=f"^{message}$"):
        fn(a)


# ---- lu -----------------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n", [1, 2, 5, 17, 40, 97])
def test_lu_matches_the_reference_bit_for_bit_and_reconstructs(dtype, n):
    a = rng(n).standard_normal((n, n)).astype(dtype)
    L, U, perm = mvn.lu(arr(a, dtype))
    assert L.dtype == DTYPES[dtype] and U.dtype == DTYPES[dtype] and perm.dtype == mvn.i64
    rL, rU, rperm, _ = reference_lu(a)
    assert bits_equal(npy(L), rL) and bits_equal(npy(U), rU)
    assert npy(perm).tolist() == rperm
    tol = 1e-12 if dtype == np.float64 else 1e-4
    np.testing.assert_allclose(npy(L) @ npy(U), a[npy(perm)], atol=tol * n)
    assert np.all(np.triu(npy(L), 1) == 0) and np.all(np.diag(npy(L)) == 1)
    assert np.all(np.tril(npy(U), -1) == 0)


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_lu_skipped_columns_and_infinities_match_the_reference(dtype):
    # Zero columns skip their elimination entirely: no multiplier of 0 may
    # touch a row, or 0·inf would turn entries into NaN.
    a = rng(9).standard_normal((75, 75)).astype(dtype)
    a[:, [0, 3, 40, 41, 70]] = 0
    a[0, 50] = a[5, 50] = a[60, 10] = np.inf  # row 0 stays the (skipped) pivot row 0
    a[7, 33] = -np.inf
    L, U, perm = mvn.lu(arr(a, dtype))
    rL, rU, rperm, _ = reference_lu(a)
    assert bits_equal(npy(L), rL) and bits_equal(npy(U), rU) and npy(perm).tolist() == rperm


@pytest.mark.parametrize("threads", [1, 2])
def test_lu_across_wide_panels_matches_the_reference(threads):
    # Wide enough for the next panel to be eliminated while the columns past
    # it take their update, with pivots skipped and exchanges on both sides
    # of a panel boundary.
    a = rng(11).standard_normal((400, 400))
    a[:, [7, 63, 64, 127, 128, 192, 255, 300]] = 0
    a[5, 130] = a[140, 3] = a[70, 60] = np.inf
    a[260] = a[20]
    saved = mvn.get_num_threads()
    mvn.set_num_threads(threads)
    try:
        L, U, perm = mvn.lu(arr(a))
    finally:
        mvn.set_num_threads(saved)
    rL, rU, rperm, _ = reference_lu(a)
    assert bits_equal(npy(L), rL) and bits_equal(npy(U), rU) and npy(perm).tolist() == rperm


def test_lu_pivots_like_lapack_on_random_data():
    scipy_linalg = pytest.importorskip("scipy.linalg")
    a = rng(3).standard_normal((30, 30))
    L, U, perm = mvn.lu(arr(a))
    p, sl, su = scipy_linalg.lu(a)
    np.testing.assert_array_equal(npy(perm), np.argmax(p, axis=0))
    np.testing.assert_allclose(npy(L), sl, atol=1e-12)
    np.testing.assert_allclose(npy(U), su, atol=1e-12)


@pytest.mark.parametrize("a, L, U, perm", [
    ([[0.0]], [[1.0]], [[0.0]], [0]),
    ([[0.0, 1.0], [1.0, 0.0]], [[1, 0], [0, 1]], [[1, 0], [0, 1]], [1, 0]),
    ([[1.0, 2.0], [-1.0, 3.0]], [[1, 0], [-1, 1]], [[1, 2], [0, 5]], [0, 1]),  # tie: the upper row wins
    ([[1.0, 2.0], [2.0, 4.0]], [[1, 0], [0.5, 1]], [[2, 4], [0, 0]], [1, 0]),
    ([[0.0, 0.0], [0.0, 1.0]], [[1, 0], [0, 1]], [[0, 0], [0, 1]], [0, 1]),  # zero column: skipped
])
def test_lu_cases(a, L, U, perm):
    rL, rU, rperm = mvn.lu(arr(a))
    assert npy(rL).tolist() == L and npy(rU).tolist() == U and npy(rperm).tolist() == perm


def test_lu_nan_never_wins_the_pivot_search():
    nan = float("nan")
    _, _, perm = mvn.lu(arr([[1.0, 2.0, 0.0], [nan, 3.0, 0.0], [-1.0, 5.0, 1.0]]))
    assert npy(perm).tolist() == [0, 1, 2]


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
def test_lu_integer_keeps_the_truncating_procedure(dtype):
    L, U, perm = mvn.lu(arr([[2, 1], [1, 3]], dtype))
    assert L.dtype == DTYPES[dtype]
    assert npy(L).tolist() == [[1, 0], [0, 1]] and npy(U).tolist() == [[2, 1], [0, 3]]
    L, U, perm = mvn.lu(arr([[2, 7], [3, 5]], dtype))  # multiplier 2/3 truncates to 0
    assert npy(perm).tolist() == [1, 0]
    assert npy(L).tolist() == [[1, 0], [0, 1]] and npy(U).tolist() == [[3, 5], [0, 7]]
    a = rng(1).integers(-50, 50, (9, 9)).astype(dtype)
    rL, rU, rperm = reference_integer_lu(a)
    L, U, perm = mvn.lu(arr(a, dtype))
    assert npy(L).tolist() == rL and npy(U).tolist() == rU and npy(perm).tolist() == rperm


def reference_integer_lu(a):
    n = a.shape[0]
    bits = a.dtype.itemsize * 8
    U = [[int(v) for v in row] for row in a]
    L = [[int(i == j) for j in range(n)] for i in range(n)]
    perm = list(range(n))
    for k in range(n):
        p = max(range(k, n), key=lambda i: (abs(U[i][k]), -i))
        if U[p][k] == 0:
            continue
        if p != k:
            U[k], U[p] = U[p], U[k]
            L[k][:k], L[p][:k] = L[p][:k], L[k][:k]
            perm[k], perm[p] = perm[p], perm[k]
        for j in range(k + 1, n):
            m = wrap(int(Fraction(U[j][k], U[k][k])), bits)
            L[j][k] = m
            for c in range(k + 1, n):
                U[j][c] = wrap(U[j][c] - m * U[k][c], bits)
            U[j][k] = 0
    return L, U, perm


def test_lu_extreme_integers_do_not_trap():
    lo = -2**63
    L, U, perm = mvn.lu(arr([[lo, 1], [-1, lo]], np.int64))
    assert npy(perm).tolist() == [0, 1]
    assert npy(L).tolist() == [[1, 0], [0, 1]]
    assert npy(U).tolist() == [[lo, 1], [0, lo]]


# ---- solve --------------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n, r", [(1, None), (6, None), (6, 1), (6, 3), (33, 5), (80, None), (70, 41)])
def test_solve_matches_the_reference_and_numpy(dtype, n, r):
    g = rng(n + (r or 0))
    a = g.standard_normal((n, n)).astype(dtype)
    b = g.standard_normal((n,) if r is None else (n, r)).astype(dtype)
    x = mvn.solve(arr(a, dtype), arr(b, dtype))
    assert x.dtype == DTYPES[dtype] and x.shape == b.shape
    assert bits_equal(npy(x), reference_solve(a, b))
    tol = 1e-9 if dtype == np.float64 else 2e-3
    np.testing.assert_allclose(npy(x), np.linalg.solve(a.astype(np.float64), b.astype(np.float64)), rtol=tol,
                               atol=tol)


def test_solve_python_float_right_hand_side():
    x = mvn.solve(arr([[4.0]]), 2.0)
    assert x.dtype == mvn.f64 and npy(x).tolist() == [0.5]
    x = mvn.solve(arr([[4]], np.int64), 9)
    assert x.dtype == mvn.i64 and npy(x).tolist() == [2]


@pytest.mark.parametrize("a, b, exc, message", [
    ([[1.0, 2.0], [3.0, 4.0]], [1.0, 2.0, 3.0], ValueError, "solve: b size mismatch"),
    ([[1.0, 2.0], [3.0, 4.0]], [[1.0, 2.0, 3.0]], ValueError, "solve: b shape mismatch"),
    ([[1.0, 2.0], [3.0, 4.0]], np.ones((2, 2, 1)), ValueError, "solve: b shape mismatch"),
    ([[1.0, 2.0], [2.0, 4.0]], [1.0, 2.0], RuntimeError, "solve: singular matrix"),
    ([[1.0, 2.0], [2.0, 4.0]], [1.0, 2.0, 3.0], ValueError, "solve: b size mismatch"),  # shape checked first
    ([[0.0]], [1.0], RuntimeError, "solve: singular matrix"),
    ([[1.0, 2.0, 3.0]], [1.0], ValueError, "lu requires square"),
    ([1.0, 2.0], [1.0, 2.0], ValueError, "lu requires 2-D"),
])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_solve_messages(a, b, exc, message, dtype):
    A, B = arr(a, dtype), arr(b, dtype)
    before = npy(A), npy(B)
    with pytest.raises(exc, match=f"^{message}$"):
        mvn.solve(A, B)
    assert bits_equal(npy(A), before[0]) and bits_equal(npy(B), before[1])


@pytest.mark.parametrize("a, b", [
    (arr([[1.0]]), "x"),
    ("x", arr([1.0])),
    (arr([[1.0]]), None),
    ([[1.0]], [1.0]),  # lists are not operands
    (arr([[1.0]]), 1j),
])
def test_solve_refuses_what_it_cannot_convert(a, b):
    with pytest.raises(TypeError, match="^solve expected arrays$"):
        mvn.solve(a, b)


def test_solve_dtype_checks_come_in_order():
    with pytest.raises(TypeError, match="^solve requires matching dtypes$"):
        mvn.solve(arr([[1.0]]), arr([1.0], np.float32))
    with pytest.raises(TypeError, match="^solve requires matching dtypes$"):
        mvn.solve(arr([[1.0]]), 1)  # an int operand is i64
    with pytest.raises(TypeError, match="^solve does not support bool arrays$"):
        mvn.solve(arr([[True]], np.bool_), arr([True], np.bool_))


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_solve_integer_is_exact_then_truncated(dtype):
    assert npy(mvn.solve(arr([[2, 1], [1, 3]], dtype), arr([3, 5], dtype))).tolist() == [0, 1]
    g = rng(11)
    for n in (1, 3, 6):
        a = g.integers(-9, 10, (n, n)).astype(dtype)
        b = g.integers(-20, 21, (n, 2)).astype(dtype)
        want = exact_solution(a, b)
        if want is None:
            continue
        got = mvn.solve(arr(a, dtype), arr(b, dtype))
        assert got.dtype == DTYPES[dtype]
        assert npy(got).tolist() == [[truncate(v) for v in row] for row in want]


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_solve_integer_singular_exactly_when_singular(dtype):
    with pytest.raises(RuntimeError, match="^solve: singular matrix$"):
        mvn.solve(arr([[1, 2], [2, 4]], dtype), arr([1, 1], dtype))
    # Truncating elimination would see a zero pivot here; the matrix is regular.
    assert npy(mvn.solve(arr([[3, 1], [2, 0]], dtype), arr([1, 2], dtype))).tolist() == [1, -2]


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_solve_integer_results_that_do_not_fit_raise(dtype):
    bits = np.dtype(dtype).itemsize * 8
    lo, hi = -2**(bits - 1), 2**(bits - 1) - 1
    name = "i64" if bits == 64 else "i32"
    message = f"^solve: an entry of the solution does not fit {name}$"
    assert npy(mvn.solve(arr([[-1]], dtype), arr([hi], dtype))).tolist() == [-hi]
    assert npy(mvn.solve(arr([[1, -1], [0, 1]], dtype), arr([-1, lo + 1], dtype))).tolist() == [lo, lo + 1]
    cases = [
        ([[-1]], [lo]),                                # the one quotient that does not fit: lo / -1
        ([[1, -1], [0, 1]], [hi, hi]),                 # x[0] = 2·hi
        ([[1, 1], [0, 1]], [lo, 1]),                   # x[0] = lo − 1
    ]
    for a, b in cases:
        A, B = arr(a, dtype), arr(b, dtype)
        with pytest.raises(OverflowError, match=message):
            mvn.solve(A, B)
        assert npy(A).tolist() == a and npy(B).tolist() == b
    # The inverse of [[1, -hi], [0, 1]] holds hi; that of [[1, 2^k], [2^k, ...]] outgrows the type.
    assert npy(mvn.inv(arr([[1, -hi], [0, 1]], dtype))).tolist() == [[1, hi], [0, 1]]
    with pytest.raises(OverflowError, match=message):
        mvn.inv(arr([[1, lo], [0, 1]], dtype))  # entry −lo = hi + 1


def test_solve_integer_overflow_beyond_128_bits():
    a = rng(2).integers(2**60, 2**62, (5, 5)).astype(np.int64)
    with pytest.raises(OverflowError):
        mvn.solve(arr(a, np.int64), arr(np.ones(5), np.int64))


# ---- inverse ------------------------------------------------------------------------------------


@pytest.mark.parametrize("fn", [mvn.inv, mvn.inverse])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_inverse_is_solve_against_unit_vectors(fn, dtype):
    a = rng(5).standard_normal((45, 45)).astype(dtype)
    x = fn(arr(a, dtype))
    assert x.dtype == DTYPES[dtype] and x.shape == (45, 45)
    assert bits_equal(npy(x), reference_solve(a, np.eye(45, dtype=dtype)))
    tol = 1e-9 if dtype == np.float64 else 2e-3
    np.testing.assert_allclose(npy(x), np.linalg.inv(a.astype(np.float64)), rtol=tol, atol=tol)



@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("finite", [True, False], ids=["finite", "infinity"])
def test_many_right_hand_sides_match_the_reference(threads, finite):
    # Large enough for the columns to be solved in blocks on several threads
    # (the inverse skipping what lies above the diagonal, unless L holds an
    # infinity, then putting its columns in place by bands of rows), with a
    # last block that is not full.
    n = 450
    g = rng(17)
    a = g.standard_normal((n, n))
    if not finite:
        a[200, 3] = np.inf
    b = g.standard_normal((n, 200))
    saved = mvn.get_num_threads()
    mvn.set_num_threads(threads)
    try:
        inverse, x = mvn.inv(arr(a)), mvn.solve(arr(a), arr(b))
    finally:
        mvn.set_num_threads(saved)
    with np.errstate(invalid="ignore", over="ignore"):
        want = reference_solve(a, np.hstack([np.eye(n), b]))
    assert bits_equal(npy(inverse), want[:, :n]) and bits_equal(npy(x), want[:, n:])

@pytest.mark.parametrize("fn", [mvn.inv, mvn.inverse])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_inverse_of_singular_matrix(fn, dtype):
    with pytest.raises(RuntimeError, match="^solve: singular matrix$"):
        fn(arr([[1, 2], [2, 4]], dtype))


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_inverse_integer_is_exact_then_truncated(dtype):
    assert npy(mvn.inv(arr([[1, 1], [0, 1]], dtype))).tolist() == [[1, -1], [0, 1]]
    assert npy(mvn.inverse(arr([[2, 0], [0, 1]], dtype))).tolist() == [[0, 0], [0, 1]]
    a = rng(8).integers(-5, 6, (5, 5)).astype(dtype)
    want = exact_solution(a, np.eye(5, dtype=dtype))
    assert npy(mvn.inv(arr(a, dtype))).tolist() == [[truncate(v) for v in row] for row in want]


# ---- det ----------------------------------------------------------------------------------------


@pytest.mark.parametrize("fn", [mvn.det, mvn.determinant])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_det_is_the_signed_pivot_product(fn, dtype):
    a = rng(7).standard_normal((9, 9)).astype(dtype)
    _, U, _, swaps = reference_lu(a)
    want = dtype(-1 if swaps % 2 else 1)
    for u in np.diag(U):
        want = dtype(want * u)
    d = fn(arr(a, dtype))
    assert type(d) is float and d == float(want)
    assert d == pytest.approx(np.linalg.det(a.astype(np.float64)), rel=1e-4 if dtype == np.float32 else 1e-10)


@pytest.mark.parametrize("a, want", [
    ([[0.0]], 0.0),
    ([[0.0, 1.0], [1.0, 0.0]], -1.0),
    ([[2.0]], 2.0),
    ([[1.0, 2.0], [3.0, 4.0]], -2.0),
])
def test_det_cases(a, want):
    assert mvn.det(arr(a)) == pytest.approx(want)


def test_det_of_singular_matrix_is_negative_zero():
    d = mvn.det(arr([[1.0, 2.0], [2.0, 4.0]]))
    assert d == 0.0 and math.copysign(1.0, d) == -1.0


@pytest.mark.parametrize("fn", [mvn.det, mvn.determinant])
@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_det_integer_is_exact(fn, dtype):
    assert fn(arr([[1, 2], [3, 4]], dtype)) == -2
    assert type(fn(arr([[1, 2], [3, 4]], dtype))) is int
    assert fn(arr([[2, 1], [1, 3]], dtype)) == 5
    assert fn(arr([[1, 2], [2, 4]], dtype)) == 0
    g = rng(4)
    for n in (1, 2, 4, 7):
        a = g.integers(-30, 31, (n, n)).astype(dtype)
        assert fn(arr(a, dtype)) == exact_det(a)


@pytest.mark.parametrize("a, dtype, want", [
    ([[70000, 0], [0, 70000]], np.int32, 70000 * 70000),
    ([[10**10, 1], [1, 10**10]], np.int64, 10**20 - 1),
    ([[2**62, 0], [0, 4]], np.int64, 2**64),
    ([[-2**63, 0], [0, -2**63]], np.int64, 2**126),
    ([[-2**31, 0], [0, 1]], np.int32, -2**31),
    ([[0, -2**31], [-2**31, 0]], np.int32, -2**62),
])
def test_det_integer_is_exact_beyond_the_element_type(a, dtype, want):
    d = mvn.det(arr(a, dtype))
    assert type(d) is int and d == want


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
def test_det_counts_spanning_trees_of_a_graph_laplacian(dtype):
    # Kirchhoff: any cofactor of the Laplacian of K_n counts its n^(n−2) spanning trees.
    n = 14
    lap = n * np.eye(n, dtype=dtype) - np.ones((n, n), dtype=dtype)
    assert mvn.det(arr(np.ascontiguousarray(lap[1:, 1:]), dtype)) == n ** (n - 2)


def test_det_integer_overflow_beyond_128_bits():
    a = rng(2).integers(2**60, 2**62, (5, 5)).astype(np.int64)
    with pytest.raises(OverflowError):
        mvn.det(arr(a, np.int64))


# ---- rank ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("a, kwargs, want", [
    (np.eye(3), {}, 3),
    ([[1.0, 2.0], [2.0, 4.0]], {}, 1),
    (np.diag([1.0, 0.5]), {"tol": 0.5}, 1),  # a pivot equal to tol does not count
    (np.diag([1.0, 0.5]), {"tol": 0.4999}, 2),
    ([[0.0, 1.0], [0.0, 0.0]], {}, 1),  # the zero column does not cost a row
    ([[0.0, 0.0, 1.0], [0.0, 1.0, 0.0], [0.0, 0.0, 0.0]], {}, 2),
    (np.zeros((3, 3)), {}, 0),
    (np.diag([1.0, 1e-10]), {}, 1),
    (np.diag([1.0, 1e-10]), {"tol": 1e-11}, 2),
    (np.diag([1.0, 1e-10]), {"tol": 0.0}, 2),
    (np.diag([1.0, 0.0]), {"tol": -0.0}, 1),  # -0.0 is the zero tol
])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_rank_cases(a, kwargs, want, dtype):
    r = mvn.rank(arr(a, dtype), **kwargs)
    assert type(r) is int and r == want


@pytest.mark.parametrize("n, k", [(5, 2), (8, 5), (12, 12), (20, 7)])
def test_rank_matches_numpy_on_random_low_rank(n, k):
    g = rng(n)
    a = g.standard_normal((n, k)) @ g.standard_normal((k, n))
    assert mvn.rank(arr(a)) == np.linalg.matrix_rank(a) == k
    ai = g.integers(-3, 4, (n, k)) @ g.integers(-3, 4, (k, n))
    assert mvn.rank(arr(ai, np.int64)) == np.linalg.matrix_rank(ai.astype(float))


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_rank_integer_matches_exact_elimination(dtype):
    g = rng(21)
    for trial in range(40):
        n = int(g.integers(1, 8))
        a = g.integers(-4, 5, (n, n))
        # Dependent rows and zero columns, so that many pivots vanish.
        if n > 2:
            a[int(g.integers(n))] = a[0] * int(g.integers(-2, 3)) + a[1]
            a[:, int(g.integers(n))] = 0
        want = exact_rank(a)
        assert mvn.rank(arr(a, dtype)) == want
        assert (mvn.det(arr(a, dtype)) == 0) == (want < n)


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_rank_integer_counts_exactly(dtype):
    assert mvn.rank(arr([[2, 4], [3, 6]], dtype)) == 1  # truncating elimination would say 2
    assert mvn.rank(arr([[0, 1], [0, 0]], dtype)) == 1
    assert mvn.rank(arr(np.diag([1, 0, 3]), dtype)) == 2
    assert mvn.rank(arr(np.diag([1, 2]), dtype), tol=1.5) == 1
    # The pivots are those of exact elimination, compared with tol like any
    # other: the second pivot here is 1/2^31, below the default 1e-9.
    assert mvn.rank(arr([[-2**31, 1], [1, 0]], dtype)) == 1
    assert mvn.rank(arr([[-2**31, 1], [1, 0]], dtype), tol=1e-10) == 2


# ---- qr -----------------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("m, n", [(1, 1), (3, 2), (6, 6), (40, 13), (70, 37)])
def test_qr_matches_the_reference_and_its_invariants(dtype, m, n):
    a = rng(m * n).standard_normal((m, n)).astype(dtype)
    Q, R = mvn.qr(arr(a, dtype))
    assert Q.shape == (m, n) and R.shape == (n, n) and Q.dtype == R.dtype == DTYPES[dtype]
    rQ, rR = reference_qr(a)
    assert bits_equal(npy(Q), rQ) and bits_equal(npy(R), rR)
    q, r = npy(Q).astype(np.float64), npy(R).astype(np.float64)
    tol = 1e-12 if dtype == np.float64 else 1e-5
    np.testing.assert_allclose(q @ r, a, atol=tol * 10)
    np.testing.assert_allclose(q.T @ q, np.eye(n), atol=tol * 10)
    assert np.all(np.tril(r, -1) == 0) and np.all(np.diag(r) > 0)
    nq, nr = np.linalg.qr(a.astype(np.float64))
    signs = np.sign(np.diag(nr))
    np.testing.assert_allclose(r, nr * signs[:, None], atol=tol * 100, rtol=tol * 100)


@pytest.mark.parametrize("a", [
    [[1.0, 1.0], [2.0, 2.0], [3.0, 3.0]],  # equal columns
    [[0.0, 1.0], [0.0, 2.0]],  # zero first column
    [[1e-13, 0.0], [0.0, 1.0]],  # remaining norm 1e-13
])
def test_qr_rank_deficient_column(a):
    with pytest.raises(RuntimeError, match="^qr: rank-deficient column$"):
        mvn.qr(arr(a))


def test_qr_threshold_is_absolute():
    Q, R = mvn.qr(arr([[1e-11, 0.0], [0.0, 1.0]]))
    assert npy(R)[0, 0] == 1e-11


def test_qr_f32_divides_by_the_rounded_double_norm():
    a = np.array([[1.0], [2.0], [2.5]], dtype=np.float32)
    Q, R = mvn.qr(arr(a, np.float32))
    norm = np.float32(math.sqrt(1.0 + 4.0 + 6.25))
    assert npy(R)[0, 0] == norm
    assert bits_equal(npy(Q)[:, 0], a[:, 0] / norm)


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_qr_integer_keeps_the_truncating_procedure(dtype):
    Q, R = mvn.qr(arr([[2, 0], [0, 3]], dtype))
    assert Q.dtype == R.dtype == DTYPES[dtype]
    assert npy(Q).tolist() == [[1, 0], [0, 1]] and npy(R).tolist() == [[2, 0], [0, 3]]
    # Column 0 divided by its norm 5 truncates to zeros, so column 1 keeps
    # everything: r = 0 and its norm √41 truncates to 6.
    Q, R = mvn.qr(arr([[3, 4], [4, 5]], dtype))
    assert npy(R).tolist() == [[5, 0], [0, 6]]
    assert npy(Q).tolist() == [[0, 0], [0, 0]]
    with pytest.raises(RuntimeError, match="^qr: rank-deficient column$"):
        mvn.qr(arr([[0, 1], [0, 1]], dtype))


# ---- cholesky -----------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n", [1, 2, 7, 30, 75])
def test_cholesky_matches_the_reference_and_numpy(dtype, n):
    g = rng(n)
    m = g.standard_normal((n, n))
    a = (m @ m.T + n * np.eye(n)).astype(dtype)
    L = mvn.cholesky(arr(a, dtype))
    assert L.dtype == DTYPES[dtype]
    assert bits_equal(npy(L), reference_cholesky(a))
    np.testing.assert_allclose(npy(L), np.linalg.cholesky(a.astype(np.float64)),
                               rtol=1e-10 if dtype == np.float64 else 1e-4, atol=1e-5)
    lf = npy(L).astype(np.float64)
    np.testing.assert_allclose(lf @ lf.T, a, rtol=1e-10 if dtype == np.float64 else 1e-5)


def reference_cholesky_by_columns(a):
    """reference_cholesky with each column's entries computed side by side (same operations per entry)."""
    n = a.shape[0]
    L = np.zeros_like(a)
    for j in range(n):
        s = a[j:, j].copy()
        for k in range(j):
            s = s - L[j:, k] * L[j, k]
        L[j, j] = np.sqrt(s[0])
        L[j + 1:, j] = s[1:] / L[j, j]
    return L


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n", [129, 300, 420, 640])
def test_cholesky_across_wide_blocks_matches_the_reference(threads, dtype, n):
    # Several wide blocks, each taking the terms before the previous block
    # while that block is finished; -0, subnormals and a NaN among them. At
    # 640 the lower triangle is also read by several threads.
    g = rng(n)
    m = g.standard_normal((n, n))
    a = m @ m.T / n + np.eye(n)
    a[n - 1, : n // 2] = -0.0
    a[n - 2, 1:40] = 1e-310 if dtype == np.float64 else 1e-40
    a[n - 3, n // 3] = np.nan
    a = a.astype(dtype)
    saved = mvn.get_num_threads()
    mvn.set_num_threads(threads)
    try:
        L = mvn.cholesky(arr(a, dtype))
    finally:
        mvn.set_num_threads(saved)
    assert bits_equal(npy(L), reference_cholesky_by_columns(a))


def test_cholesky_cases():
    assert npy(mvn.cholesky(arr([[4.0, 2.0], [2.0, 3.0]]))).tolist() == [[2.0, 0.0], [1.0, math.sqrt(2.0)]]
    # Only the lower triangle is read.
    assert npy(mvn.cholesky(arr([[4.0, 99.0], [2.0, 3.0]]))).tolist() == [[2.0, 0.0], [1.0, math.sqrt(2.0)]]
    nan = mvn.cholesky(arr([[float("nan")]]))
    assert math.isnan(npy(nan)[0, 0])


@pytest.mark.parametrize("a", [[[0.0]], [[-1.0]], [[1.0, 2.0], [2.0, 1.0]], [[1.0, 1.0], [1.0, 1.0]]])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_cholesky_not_positive_definite(a, dtype):
    with pytest.raises(RuntimeError, match="^cholesky: not positive-definite$"):
        mvn.cholesky(arr(a, dtype))


@pytest.mark.parametrize("dtype", [np.int64, np.int32])
def test_cholesky_integer_keeps_the_truncating_procedure(dtype):
    assert npy(mvn.cholesky(arr([[4, 2], [2, 5]], dtype))).tolist() == [[2, 0], [1, 2]]
    # √5 truncates to 2, 3/2 to 1, 7 − 1 = 6 and √6 to 2.
    assert npy(mvn.cholesky(arr([[5, 3], [3, 7]], dtype))).tolist() == [[2, 0], [1, 2]]


# ---- eig ----------------------------------------------------------------------------------------


def test_eig_two_by_two():
    values, vectors = mvn.eig(arr([[2.0, 1.0], [1.0, 2.0]]))
    np.testing.assert_allclose(npy(values), [3.0, 1.0])
    r = 1 / math.sqrt(2)
    np.testing.assert_allclose(npy(vectors), [[r, r], [r, -r]])


@pytest.mark.parametrize("d, order", [([3.0, -1.0, 7.0, 0.5], [2, 0, 3, 1]), ([1.0, 1.0, 1.0], [0, 1, 2]),
                                      ([5.0], [0])])
def test_eig_diagonal_needs_no_rotation(d, order):
    values, vectors = mvn.eig(arr(np.diag(d)))
    assert npy(values).tolist() == sorted(d, reverse=True)
    assert npy(vectors).tolist() == np.eye(len(d))[:, order].tolist()


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("n", [2, 3, 5, 7])
def test_eig_matches_the_reference_within_the_literal_budget(dtype, n):
    g = rng(n)
    m = g.standard_normal((n, n)).astype(dtype)
    a = (m + m.T) / dtype(2)
    values, vectors = mvn.eig(arr(a, dtype))
    assert values.dtype == vectors.dtype == mvn.f64
    rv, rV, rotations = reference_jacobi(a.astype(np.float64), budget=100)
    assert rotations < 100
    order = sorted(range(n), key=lambda i: -rv[i])
    assert bits_equal(npy(values), rv[order]) and bits_equal(npy(vectors), rV[:, order])


@pytest.mark.parametrize("n", [9, 16, 40, 100])
def test_eig_converges_beyond_one_hundred_rotations(n):
    m = rng(n).standard_normal((n, n))
    a = (m + m.T) / 2
    values, vectors = mvn.eig(arr(a))
    w = np.linalg.eigvalsh(a)[::-1]
    np.testing.assert_allclose(npy(values), w, atol=1e-9)
    v = npy(vectors)
    np.testing.assert_allclose(a @ v, v * npy(values), atol=1e-8)
    np.testing.assert_allclose(v.T @ v, np.eye(n), atol=1e-10)


POWERS_OF_TWO = [-1000, -500, -333, -64, -1, 1, 7, 100, 471, 1000]


@pytest.mark.parametrize("k", POWERS_OF_TWO)
@pytest.mark.parametrize("n, seed", [(1, 0), (2, 1), (3, 2), (8, 3), (12, 4)])
def test_eig_scales_exactly_with_powers_of_two(k, n, seed):
    m = rng(seed).standard_normal((n, n))
    a = (m + m.T) / 2
    values, vectors = mvn.eig(arr(a))
    values2, vectors2 = mvn.eig(arr(np.ldexp(a, k)))
    assert bits_equal(npy(values2), np.ldexp(npy(values), k))
    assert bits_equal(npy(vectors2), npy(vectors))


@pytest.mark.parametrize("scale", [1e-10, 1e-5, 1.0, 1e6, 1e150])
def test_eig_is_accurate_at_every_scale(scale):
    # A covariance of data measured in units far from one.
    x = rng(12).standard_normal((50, 6)) * np.sqrt(scale)
    a = np.cov(x, rowvar=False)
    values, vectors = mvn.eig(arr(a))
    want = np.linalg.eigvalsh(a)[::-1]
    np.testing.assert_allclose(npy(values), want, rtol=1e-9, atol=1e-12 * want[0])
    v = npy(vectors)
    np.testing.assert_allclose(a @ v, v * npy(values), rtol=0, atol=1e-9 * want[0])


def raw_units(seed, rows, cols, lo, hi, latent):
    """A table as measured: correlated columns in units from lo to hi, so that
    the eigenvalues of its Gram matrix span many orders of magnitude."""
    g = rng(seed)
    z = g.standard_normal((rows, latent)) @ g.standard_normal((latent, cols)) + 0.05 * g.standard_normal((rows, cols))
    return np.abs(z + 3) * np.geomspace(lo, hi, cols)[g.permutation(cols)]


RAW_TABLES = [(0, 569, 30, 1e-3, 1e3, 10), (1, 178, 13, 1e-1, 1e3, 5), (2, 400, 20, 1e-2, 1e4, 20)]


@pytest.mark.parametrize("table", RAW_TABLES)
def test_eig_of_a_gram_matrix_in_raw_units_is_right_to_rounding(table):
    x = raw_units(*table)
    g = x.T @ x
    values, vectors = mvn.eig(arr(g))
    w, v = npy(values), npy(vectors)
    want = np.linalg.eigvalsh(g)[::-1]
    np.testing.assert_allclose(w, want, rtol=0, atol=1e-12 * want[0])
    # The small eigenvalues of xᵀx are known to more digits as the squared
    # singular values of x than from an eigensolver's absolute accuracy.
    squares = np.linalg.svd(x, compute_uv=False) ** 2
    kept = squares > 1e-10 * squares[0]
    np.testing.assert_allclose(w[kept], squares[kept], rtol=1e-9)
    np.testing.assert_allclose(g @ v, v * w, rtol=0, atol=1e-12 * want[0])


def test_eig_of_a_covariance_with_entries_from_1e_minus_10_to_1e150():
    x = rng(5).standard_normal((200, 12)) * np.geomspace(1e-5, 1e75, 12)
    a = np.cov(x, rowvar=False)
    w = npy(mvn.eig(arr(a))[0])
    want = np.linalg.eigvalsh(a)[::-1]
    np.testing.assert_allclose(w, want, rtol=0, atol=1e-12 * want[0])
    kept = want > 1e-10 * want[0]
    np.testing.assert_allclose(w[kept], want[kept], rtol=1e-9)


@pytest.mark.parametrize("a, want", [
    ([[1e308, 1e308], [1e308, -1e308]], [math.sqrt(2) * 1e308, -math.sqrt(2) * 1e308]),
    ([[1e300, 2e300], [2e300, 1e300]], [3e300, -1e300]),
    ([[3e-310, 0.0], [0.0, 1e-320]], [3e-310, 1e-320]),
    (np.array([[2.0, 1.0], [1.0, 2.0]]) * 1e-305, [3e-305, 1e-305]),
])
def test_eig_over_the_whole_floating_range(a, want):
    values, vectors = mvn.eig(arr(a))
    np.testing.assert_allclose(npy(values), want, rtol=1e-14)
    v = npy(vectors)
    np.testing.assert_allclose(v.T @ v, np.eye(2), atol=1e-15)


def test_eig_of_zero_matrix_makes_no_rotation():
    values, vectors = mvn.eig(arr(np.zeros((4, 4))))
    assert npy(values).tolist() == [0.0] * 4 and npy(vectors).tolist() == np.eye(4).tolist()


def test_eig_leaves_its_input_alone():
    a = arr([[2.0, 1.0], [1.0, 2.0]])
    mvn.eig(a)
    assert npy(a).tolist() == [[2.0, 1.0], [1.0, 2.0]]


@pytest.mark.parametrize("dtype", [np.int32, np.int64])
def test_eig_refuses_integers(dtype):
    with pytest.raises(TypeError, match=r"^eig requires a float array \(f32 or f64\)$"):
        mvn.eig(arr([[1, 0], [0, 1]], dtype))


def test_eig_of_non_finite_matrices_returns(run_isolated):
    proc = run_isolated("""
        import numpy as np, morvane as mvn
        inf, nan = float("inf"), float("nan")
        for m in ([[1.0, nan], [nan, 1.0]], [[1.0, inf], [inf, 2.0]], [[nan, 1.0], [1.0, 2.0]],
                  np.where(np.eye(12) > 0, 1.0, inf), np.full((10, 10), nan), np.full((10, 10), inf)):
            values, vectors = mvn.eig(mvn.array(np.asarray(m, dtype=float)))
            v = np.asarray(values)
            finite = v[~np.isnan(v)]
            assert np.all(np.isnan(v[len(finite):])), v  # NaN eigenvalues sort last
        print("ok")
    """, timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "ok"


def test_eig_of_f32_is_eig_of_its_f64_conversion():
    m = rng(3).standard_normal((6, 6)).astype(np.float32)
    a = (m + m.T) / np.float32(2)
    v32, V32 = mvn.eig(arr(a, np.float32))
    v64, V64 = mvn.eig(arr(a.astype(np.float64)))
    assert bits_equal(npy(v32), npy(v64)) and bits_equal(npy(V32), npy(V64))


# ---- common behaviour -----------------------------------------------------------------------------


@pytest.mark.parametrize("call", [
    lambda a: mvn.lu(a), lambda a: mvn.inv(a), lambda a: mvn.det(a), lambda a: mvn.rank(a),
    lambda a: mvn.qr(a), lambda a: mvn.cholesky(a), lambda a: mvn.eig(a), lambda a: mvn.solve(a, a),
    lambda a: mvn.svd(a),
])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
def test_inputs_are_left_unchanged(call, dtype):
    x = np.array([[4, 1, 2], [1, 5, 3], [2, 3, 6]], dtype=dtype)
    a = arr(x, dtype)
    try:
        call(a)
    except TypeError:
        assert dtype == np.int64  # eig and svd refuse integers
    assert bits_equal(npy(a), x)


def test_keywords_and_defaults():
    a = arr([[2.0, 0.0], [0.0, 1e-10]])
    assert mvn.rank(A=a) == 1 and mvn.rank(a, tol=1e-11) == 2 and mvn.rank(a, 1e-11) == 2
    assert npy(mvn.solve(A=arr([[2.0]]), b=arr([4.0]))).tolist() == [2.0]
    for fn in (mvn.lu, mvn.inv, mvn.inverse, mvn.det, mvn.determinant, mvn.qr, mvn.cholesky, mvn.eig):
        fn(A=arr([[2.0]]))
    with pytest.raises(TypeError):
        mvn.rank(a, tol="x")


# A negative tol would count the missing pivots of a singular matrix, NaN none at all.
@pytest.mark.parametrize("tol", [-1.0, -1e-300, math.nan, math.inf, -math.inf])
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_rank_refuses_a_tol_that_is_negative_or_not_finite(tol, dtype):
    a = arr([[1, 0], [0, 0]], dtype)
    with pytest.raises(ValueError, match=r"^rank: tol must be a non-negative finite number$"):
        mvn.rank(a, tol=tol)
    assert npy(a).tolist() == [[1, 0], [0, 0]]


@pytest.mark.parametrize("short, long", [(mvn.inv, mvn.inverse), (mvn.det, mvn.determinant)])
def test_two_names_one_function(short, long):
    a = arr(rng(1).standard_normal((5, 5)))
    assert bits_equal(np.asarray(short(a)), np.asarray(long(a)))
    assert short.__name__ in ("inv", "det") and long.__name__ in ("inverse", "determinant")


# ---- svd ----------------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("m, n", [(3, 2), (2, 3), (5, 5), (30, 12), (12, 30), (200, 100)])
def test_svd_reconstructs_and_matches_numpy(dtype, m, n):
    a = rng(m + n).standard_normal((m, n)).astype(dtype)
    U, S, Vt = mvn.svd(arr(a, dtype))
    k = min(m, n)
    assert U.shape == (m, k) and S.shape == (k,) and Vt.shape == (k, n)
    assert U.dtype == S.dtype == Vt.dtype == mvn.f64
    u, s, vt = npy(U), npy(S), npy(Vt)
    want = np.linalg.svd(a.astype(np.float64), compute_uv=False)
    np.testing.assert_allclose(s, want, rtol=1e-9, atol=1e-9)
    assert np.all(s[:-1] >= s[1:])
    np.testing.assert_allclose(u @ np.diag(s) @ vt, a, atol=1e-8)
    np.testing.assert_allclose(vt @ vt.T, np.eye(k), atol=1e-9)


def test_svd_rank_one_keeps_one_singular_value():
    U, S, Vt = mvn.svd(arr([[1, 2, 3], [2, 4, 6], [3, 6, 9], [4, 8, 12]]))
    assert U.shape == (4, 1) and S.shape == (1,) and Vt.shape == (1, 3)
    assert npy(S)[0] == pytest.approx(math.sqrt(420), rel=1e-12)


def test_svd_drops_singular_values_whose_square_is_below_tol():
    # The cut is relative: squares up to 1e-10 of the largest square are dropped.
    U, S, Vt = mvn.svd(arr(np.diag([2.0, 1e-6, 1e-4])))
    np.testing.assert_allclose(npy(S), [2.0, 1e-4], rtol=1e-9)
    assert U.shape == (3, 2) and Vt.shape == (2, 3)
    U, S, Vt = mvn.svd(arr(np.diag([1.0, 2e-5, 1e-6])))
    np.testing.assert_allclose(npy(S), [1.0, 2e-5], rtol=1e-9)


def test_svd_keeps_small_data_of_full_rank():
    a = [[1e-6, 2e-6], [3e-6, 4e-6], [5e-6, 7e-6]]
    U, S, Vt = mvn.svd(arr(a))
    assert U.shape == (3, 2) and S.shape == (2,) and Vt.shape == (2, 2)
    np.testing.assert_allclose(npy(S), np.linalg.svd(np.array(a), compute_uv=False), rtol=1e-9)
    np.testing.assert_allclose(npy(U) @ np.diag(npy(S)) @ npy(Vt), a, rtol=1e-9, atol=1e-20)


@pytest.mark.parametrize("k", POWERS_OF_TWO)
@pytest.mark.parametrize("m, n, seed", [(1, 1, 0), (3, 2, 1), (2, 3, 2), (7, 4, 3), (5, 5, 4)])
def test_svd_scales_exactly_with_powers_of_two(k, m, n, seed):
    a = rng(seed).standard_normal((m, n))
    U, S, Vt = mvn.svd(arr(a))
    U2, S2, Vt2 = mvn.svd(arr(np.ldexp(a, k)))
    assert bits_equal(npy(S2), np.ldexp(npy(S), k))
    assert bits_equal(npy(U2), npy(U)) and bits_equal(npy(Vt2), npy(Vt))


@pytest.mark.parametrize("table", RAW_TABLES)
def test_svd_of_data_in_raw_units_is_right_to_rounding(table):
    a = raw_units(*table)
    U, S, Vt = mvn.svd(arr(a))
    u, s, vt = npy(U), npy(S), npy(Vt)
    want = np.linalg.svd(a, compute_uv=False)
    np.testing.assert_allclose(s, want[:len(s)], rtol=1e-9)
    assert len(s) == np.sum(want**2 > 1e-10 * want[0]**2)
    np.testing.assert_allclose(vt @ vt.T, np.eye(len(s)), rtol=0, atol=1e-12)
    # U = A·V/σ: columns i and j are orthogonal up to the rounding of AᵀA
    # divided by σi·σj.
    gram_error = np.abs(u.T @ u - np.eye(len(s)))
    assert np.all(gram_error <= 16 * 2.0**-52 * s[0] ** 2 / np.outer(s, s))
    dropped = want[len(s)] if len(s) < len(want) else 0.0
    np.testing.assert_allclose(u @ np.diag(s) @ vt, a, rtol=0, atol=dropped + 1e-12 * want[0])


@pytest.mark.parametrize("scale", [1e200, 1e300, 1e-160, 1e-170, 2.0**-1000])
def test_svd_over_the_whole_floating_range(scale):
    # AᵀA overflows above 1e155 and underflows below 1e-155.
    a = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 7.0]]) * scale
    U, S, Vt = mvn.svd(arr(a))
    np.testing.assert_allclose(npy(S), np.linalg.svd(a, compute_uv=False), rtol=1e-12)
    np.testing.assert_allclose(npy(U) @ np.diag(npy(S)) @ npy(Vt), a, rtol=1e-13)
    U, S, Vt = mvn.svd(arr([[1e200, 0.0], [0.0, 1e200]]))
    assert npy(S).tolist() == [1e200, 1e200]


@pytest.mark.parametrize("shape", [(3, 2), (2, 3), (1, 1)])
def test_svd_of_zero_matrix_has_no_factors(shape):
    with pytest.raises(ValueError, match="^Array: dimension cannot be 0$"):
        mvn.svd(arr(np.zeros(shape)))


@pytest.mark.parametrize("dtype", [np.int32, np.int64, np.bool_])
def test_svd_refuses_non_float(dtype):
    with pytest.raises(TypeError, match=r"^svd requires a float array \(f32 or f64\)$"):
        mvn.svd(arr([[1, 0], [0, 1]], dtype))


def test_svd_requires_2d_and_leaves_its_input_alone():
    with pytest.raises(ValueError, match="^svd requires 2-D$"):
        mvn.svd(arr([1.0, 2.0]))
    a = arr([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    mvn.svd(a)
    assert npy(a).tolist() == [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        mvn.svd([[1.0]])


def test_svd_wide_is_the_transpose_of_tall():
    a = rng(4).standard_normal((4, 7))
    U, S, Vt = mvn.svd(arr(a))
    U2, S2, Vt2 = mvn.svd(arr(np.ascontiguousarray(a.T)))
    assert bits_equal(npy(S), npy(S2))
    assert bits_equal(npy(U), npy(Vt2).T.copy()) and bits_equal(npy(Vt), npy(U2).T.copy())


# ---- matrices without elements ------------------------------------------------------

NUMERIC = [mvn.f32, mvn.f64, mvn.i32, mvn.i64]
FLOATS = [mvn.f32, mvn.f64]


@pytest.mark.parametrize("dtype", NUMERIC)
def test_empty_square_matrices_as_numpy(dtype):
    A = mvn.zeros((0, 0), dtype=dtype)
    L, U, perm = mvn.lu(A)
    assert (L.shape, U.shape, perm.shape) == ((0, 0), (0, 0), (0,))
    assert L.dtype is dtype and U.dtype is dtype and perm.dtype is mvn.i64
    for inverse in (mvn.inv, mvn.inverse):
        X = inverse(A)
        assert X.shape == np.linalg.inv(np.zeros((0, 0))).shape and X.dtype is dtype
    for det in (mvn.det, mvn.determinant):
        d = det(A)
        assert d == np.linalg.det(np.zeros((0, 0))) == 1.0
        assert type(d) is (float if dtype in FLOATS else int)
    assert mvn.rank(A) == 0
    for b_shape in ((0,), (0, 3)):
        x = mvn.solve(A, mvn.zeros(b_shape, dtype=dtype))
        assert x.shape == b_shape and x.dtype is dtype
    Q, R = mvn.qr(A)
    assert (Q.shape, R.shape) == ((0, 0), (0, 0))
    C = mvn.cholesky(A)
    assert C.shape == np.linalg.cholesky(np.zeros((0, 0))).shape and C.dtype is dtype


@pytest.mark.parametrize("dtype", FLOATS)
def test_eig_and_svd_of_no_elements(dtype):
    values, vectors = mvn.eig(mvn.zeros((0, 0), dtype=dtype))
    assert (values.shape, vectors.shape) == ((0,), (0, 0))
    assert values.dtype is mvn.f64 and vectors.dtype is mvn.f64
    # The thin factors NumPy gives without full matrices.
    for shape in ((0, 0), (3, 0), (0, 3)):
        U, S, Vt = mvn.svd(mvn.zeros(shape, dtype=dtype))
        want = np.linalg.svd(np.zeros(shape), full_matrices=False)
        assert (U.shape, S.shape, Vt.shape) == tuple(w.shape for w in want)
        assert all(f.dtype is mvn.f64 for f in (U, S, Vt))


@pytest.mark.parametrize("dtype", NUMERIC)
@pytest.mark.parametrize("shape", [(3, 0), (0, 2)])
def test_qr_of_no_elements(shape, dtype):
    A = mvn.zeros(shape, dtype=dtype)
    if shape[0] < shape[1]:
        with pytest.raises(ValueError, match="^qr requires m>=n$"):
            mvn.qr(A)
        return
    Q, R = mvn.qr(A)
    want_q, want_r = np.linalg.qr(np.zeros(shape))
    assert (Q.shape, R.shape) == (want_q.shape, want_r.shape) and Q.dtype is dtype


@pytest.mark.parametrize("dtype", NUMERIC)
def test_solving_for_no_right_hand_side(dtype):
    A = mvn.array([[2, 1], [1, 3]], dtype=dtype)
    x = mvn.solve(A, mvn.zeros((2, 0), dtype=dtype))
    assert x.shape == np.linalg.solve(np.array([[2.0, 1.0], [1.0, 3.0]]), np.zeros((2, 0))).shape
    with pytest.raises(RuntimeError, match="^solve: singular matrix$"):
        mvn.solve(mvn.zeros((2, 2), dtype=dtype), mvn.zeros((2, 0), dtype=dtype))


@pytest.mark.parametrize("call, message", [
    (lambda: mvn.lu(mvn.zeros((0, 3))), "lu requires square"),
    (lambda: mvn.det(mvn.zeros((3, 0))), "lu requires square"),
    (lambda: mvn.inv(mvn.zeros((0, 2))), "inverse requires square 2-D"),
    (lambda: mvn.cholesky(mvn.zeros((2, 0))), "cholesky requires square"),
    (lambda: mvn.eig(mvn.zeros((0, 1))), "eig_sym requires square"),
    (lambda: mvn.solve(mvn.zeros((0, 0)), mvn.zeros(1)), "solve: b size mismatch"),
    (lambda: mvn.solve(mvn.zeros((0, 0)), mvn.zeros((1, 0))), "solve: b shape mismatch"),
    (lambda: mvn.lu(mvn.zeros(())), "lu requires 2-D"),
    (lambda: mvn.svd(mvn.zeros(())), "svd requires 2-D"),
])
def test_shapes_without_elements_keep_their_checks(call, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        call()
