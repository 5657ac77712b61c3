"""The "linalg" family of the fuzz test: factorisations and solvers of dense matrices."""

import math
from fractions import Fraction

import numpy as np

import morvane as mvn
from fuzz_common import (
    NP, FLOATS, INTS, Raises, ANY, Either, fail, raises, OVERFLOW, INT_LIMITS, random_values, random_shape, make, npy,
    same, same_scalar, close, pick,
)


def exact_solve(a, b):
    n = a.shape[0]
    if n == 0:
        return np.zeros(b.shape, dtype=object)
    b2 = b.reshape(n, -1)
    rows = [[Fraction(int(x)) for x in a[i]] + [Fraction(int(x)) for x in b2[i]] for i in range(n)]
    for c in range(n):
        p = next((i for i in range(c, n) if rows[i][c] != 0), None)
        if p is None:
            return None
        rows[c], rows[p] = rows[p], rows[c]
        for i in range(n):
            if i != c and rows[i][c] != 0:
                f = rows[i][c] / rows[c][c]
                rows[i] = [x - f * y for x, y in zip(rows[i], rows[c])]
    return np.array([[int(r[j] / r[i]) for j in range(n, len(r))] for i, r in enumerate(rows)], dtype=object)


def exact_det(a):
    n = a.shape[0]
    rows = [[Fraction(int(x)) for x in a[i]] for i in range(n)]
    det = Fraction(1)
    for c in range(n):
        p = next((i for i in range(c, n) if rows[i][c] != 0), None)
        if p is None:
            return 0
        if p != c:
            rows[c], rows[p] = rows[p], rows[c]
            det = -det
        det *= rows[c][c]
        for i in range(c + 1, n):
            f = rows[i][c] / rows[c][c]
            rows[i] = [x - f * y for x, y in zip(rows[i], rows[c])]
    return int(det)


# A singular integer matrix is reported as such, unless an intermediate of its
# exact elimination needs more than 128 bits first (hostile values do that).
SINGULAR = Either(lambda r: fail(f"a singular matrix gave {r}"), (RuntimeError, r"^solve: singular matrix$"), OVERFLOW)


def gen_linalg(rng, pool):
    fn = pick(rng, ["lu", "solve", "inv", "det", "rank", "qr", "cholesky", "eig", "svd"])
    name = pick(rng, ["f32", "f64", "f64", "i32", "i64", "bool"])
    n = int(rng.integers(0, 6)) if rng.random() < 0.1 else int(rng.integers(1, 6))
    shape = (n, n) if rng.random() < 0.8 else random_shape(rng, top=5)
    if fn in ("qr", "svd") and rng.random() < 0.7:
        shape = (n + int(rng.integers(0, 3)), n)
    n = shape[0] if shape else 0
    kind = int(rng.integers(4))  # 0 well-conditioned, 1 symmetric positive definite, 2 singular, 3 hostile values
    base = random_values(rng, "f64", shape, tame=True)
    if kind in (0, 1) and len(shape) == 2 and shape[0] == shape[1]:
        # kind 0: a diagonal that outweighs the rest of its row, so the matrix cannot be singular
        base = base @ base.T + 4 * n * np.eye(n) if kind == 1 else base + (30 + np.abs(base).sum(axis=1).max(initial=0)) * np.eye(n)
    elif kind == 2 and len(shape) == 2 and shape[0] > 1:
        base[-1] = base[0]
    if kind == 3:
        v = random_values(rng, name, shape)
    else:
        v = (base if name in FLOATS else np.round(base)).astype(NP[name])
    a = make(v)
    label = f"{fn} {name}{shape} kind={kind}"
    f64 = v.astype(np.float64)
    square = v.ndim == 2 and v.shape[0] == v.shape[1]
    tame = kind != 3 and name in FLOATS
    tol = 2e-3 if name == "f32" else 1e-8
    if fn == "solve":
        bshape = [(n,), (n, int(rng.integers(1, 3))), random_shape(rng)][int(rng.choice(3, p=[.6, .3, .1]))]
        bname = name if rng.random() < 0.9 else pick(rng, ["f64", "i64", "bool"])
        bv = random_values(rng, bname, bshape, tame=True)
        b = make(bv) if rng.random() < 0.95 or bv.ndim == 0 else bv.tolist()  # a Python scalar b would be a vector of one
        args = [a, b]
        if isinstance(b, list):
            return label, mvn.solve, args, {}, raises(TypeError, "solve expected arrays")
        if bname != name:
            return label, mvn.solve, args, {}, raises(TypeError, "solve requires matching dtypes")
        if name == "bool":
            return label, mvn.solve, args, {}, raises(TypeError, "solve does not support bool arrays")
        if v.ndim != 2:
            return label, mvn.solve, args, {}, raises(ValueError, "lu requires 2-D")
        if not square:
            return label, mvn.solve, args, {}, raises(ValueError, "lu requires square")
        if bv.ndim == 1 and bv.size != n:
            return label, mvn.solve, args, {}, raises(ValueError, "solve: b size mismatch")
        if bv.ndim != 1 and (bv.ndim != 2 or bv.shape[0] != n):
            return label, mvn.solve, args, {}, raises(ValueError, "solve: b shape mismatch")
        if name in INTS:
            want = exact_solve(v, bv)
            if want is None:
                return label, mvn.solve, args, {}, SINGULAR
            lo, hi = INT_LIMITS[name]
            if any(not lo <= x <= hi for x in want.ravel()):
                return label, mvn.solve, args, {}, Raises(OverflowError)
            return label, mvn.solve, args, {}, Either(lambda r: same(r, want.astype(NP[name]).reshape(bv.shape)), OVERFLOW)
        if kind in (0, 1):
            want = np.linalg.solve(f64, bv.astype(np.float64))
            return label, mvn.solve, args, {}, lambda r: close(r, want, tol, tol)
        return label, mvn.solve, args, {}, ANY
    args = [a]
    func = getattr(mvn, fn)
    if name == "bool":
        msg = {"inv": "inverse does not support bool arrays", "eig": "eig requires a float array (f32 or f64)",
               "svd": "svd requires a float array (f32 or f64)"}.get(fn, f"{fn} does not support bool arrays")
        return label, func, args, {}, raises(TypeError, msg)
    if fn in ("eig", "svd") and name in INTS:
        return label, func, args, {}, raises(TypeError, f"{fn} requires a float array (f32 or f64)")
    if fn == "inv":
        if not square:
            return label, func, args, {}, raises(ValueError, "inverse requires square 2-D")
        if name in INTS:
            want = exact_solve(v, np.eye(n, dtype=np.int64))
            if want is None:
                return label, func, args, {}, SINGULAR
            lo, hi = INT_LIMITS[name]
            if any(not lo <= x <= hi for x in want.ravel()):
                return label, func, args, {}, Raises(OverflowError)
            return label, func, args, {}, Either(lambda r: same(r, want.astype(NP[name])), OVERFLOW)
        if kind in (0, 1):
            want = np.linalg.inv(f64)
            return label, func, args, {}, lambda r: close(r, want, tol, tol)
        return label, func, args, {}, ANY
    if fn in ("lu", "det", "rank"):
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "rank requires 2-D" if fn == "rank" else "lu requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "lu requires square")
        if fn == "det":
            if name in INTS:
                want = exact_det(v)
                return label, func, args, {}, Either(lambda r: same_scalar(r, want), OVERFLOW)
            if kind in (0, 1):
                want = float(np.linalg.det(f64))
                return label, func, args, {}, \
                    lambda r: (type(r) is float and math.isclose(r, want, rel_tol=tol * 10)) or fail(f"{r} != {want}")
            return label, func, args, {}, lambda r: type(r) is float or fail(type(r))
        if fn == "rank":
            if kind in (0, 1):
                return label, func, args, {}, lambda r: r == n or fail(r)
            return label, func, args, {}, Either(lambda r: (type(r) is int and 0 <= r <= n) or fail(r), OVERFLOW)

        def check_lu(r):
            L, U, perm = r
            assert L.dtype == a.dtype and U.dtype == a.dtype and perm.dtype is mvn.i64
            assert L.shape == U.shape == (n, n) and perm.shape == (n,)
            assert sorted(perm.tolist()) == list(range(n))
            if tame:
                close(npy(L).astype(np.float64) @ npy(U).astype(np.float64), f64[perm.tolist()], tol, tol * 10 * np.abs(f64).max(initial=0.0))
        return label, func, args, {}, check_lu
    if fn == "qr":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "qr requires 2-D")
        if v.shape[0] < v.shape[1]:
            return label, func, args, {}, raises(ValueError, "qr requires m>=n")

        def check_qr(r):
            Q, R = r
            assert Q.dtype == a.dtype and R.dtype == a.dtype and Q.shape == v.shape and R.shape == (v.shape[1],) * 2
            if tame:
                q, rr = npy(Q).astype(np.float64), npy(R).astype(np.float64)
                close(q @ rr, f64, tol * 10, tol * 10 * np.abs(f64).max(initial=0.0))
                assert np.all(np.tril(rr, -1) == 0) and np.all(np.diag(rr) > 0)
        return label, func, args, {}, Either(check_qr, (RuntimeError, r"^qr: rank-deficient column$"))
    if fn == "cholesky":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "cholesky requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "cholesky requires square")
        if kind == 1 and name in FLOATS:
            want = np.linalg.cholesky(f64)
            return label, func, args, {}, lambda r: close(r, want, tol, tol)
        return label, func, args, {}, ANY
    if fn == "eig":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "eig_sym requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "eig_sym requires square")
        if kind == 1:
            want = np.linalg.eigvalsh(f64)[::-1]

            def check_eig(r):
                values, vectors = r
                assert values.dtype is mvn.f64 and vectors.dtype is mvn.f64 and vectors.shape == (n, n)
                close(values, want, 1e-8, 1e-8 * max(want, default=0.0))
            return label, func, args, {}, check_eig
        return label, func, args, {}, ANY
    # svd
    if v.ndim != 2:
        return label, func, args, {}, raises(ValueError, "svd requires 2-D")
    if kind in (0, 1) and tame:
        want = np.linalg.svd(f64, compute_uv=False)

        def check_svd(r):
            U, S, Vt = r
            s = npy(S)
            close(s, want[:s.size], 1e-8, 1e-8 * max(want, default=0.0))
            close(npy(U) @ np.diag(s) @ npy(Vt), f64, 1e-6, 1e-6 * max(want, default=0.0))
        return label, func, args, {}, Either(check_svd, (ValueError, r"^Array: dimension cannot be 0$"))
    return label, func, args, {}, ANY
