"""Dense factorisations against numpy.linalg (LAPACK on the reference BLAS).
Inputs are well conditioned so that both sides do the same amount of work and
their results can be compared."""

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, from_numpy, need, rng


def _general(n, seed=0):
    """I + G/(2 sqrt n): eigenvalues within 0.5 of 1, so the determinant stays finite."""
    return np.eye(n) + rng(seed).standard_normal((n, n)) / (2 * np.sqrt(n))


def _spd(n):
    b = rng().standard_normal((n, n))
    return b @ b.T / n + np.eye(n)


@case("linalg", "solve n=500 f64", flops=2 / 3 * 500**3)
def solve():
    need("solve")
    x, v = _general(500), rng(1).standard_normal(500)
    a, b = from_numpy(x), from_numpy(v)
    return Pair(lambda: mvn.solve(a, b), lambda: np.linalg.solve(x, v), close(1e-8, 1e-10))


@case("linalg", "inv n=300 f64", flops=2.0 * 300**3)
def inv():
    need("inv")
    x = _general(300)
    a = from_numpy(x)
    return Pair(lambda: mvn.inv(a), lambda: np.linalg.inv(x), close(1e-8, 1e-10))


@case("linalg", "det n=500 f64", flops=2 / 3 * 500**3)
def det():
    need("det")
    x = _general(500)
    a = from_numpy(x)
    return Pair(lambda: mvn.det(a), lambda: np.linalg.det(x), close(1e-8))


@case("linalg", "cholesky n=500 f64", flops=1 / 3 * 500**3)
def cholesky():
    need("cholesky")
    x = _spd(500)
    a = from_numpy(x)
    return Pair(lambda: mvn.cholesky(a), lambda: np.linalg.cholesky(x), close(1e-8, 1e-10))


def _register_sizes():
    """solve, inv, det and cholesky at the sizes where blocking and threads count."""
    for n in (1000, 2000):
        def solve_n(n=n):
            need("solve")
            x, v = _general(n), rng(1).standard_normal(n)
            a, b = from_numpy(x), from_numpy(v)
            return Pair(lambda: mvn.solve(a, b), lambda: np.linalg.solve(x, v), close(1e-8, 1e-10))

        def det_n(n=n):
            need("det")
            x = _general(n)
            a = from_numpy(x)
            return Pair(lambda: mvn.det(a), lambda: np.linalg.det(x), close(1e-7))

        def cholesky_n(n=n):
            need("cholesky")
            x = _spd(n)
            a = from_numpy(x)
            return Pair(lambda: mvn.cholesky(a), lambda: np.linalg.cholesky(x), close(1e-8, 1e-10))

        case("linalg", f"solve n={n} f64", flops=2 / 3 * n**3)(solve_n)
        case("linalg", f"det n={n} f64", flops=2 / 3 * n**3)(det_n)
        case("linalg", f"cholesky n={n} f64", flops=1 / 3 * n**3)(cholesky_n)
    for n in (500, 1000, 2000):
        def inv_n(n=n):
            need("inv")
            x = _general(n)
            a = from_numpy(x)
            return Pair(lambda: mvn.inv(a), lambda: np.linalg.inv(x), close(1e-8, 1e-10))

        case("linalg", f"inv n={n} f64", flops=2.0 * n**3)(inv_n)


_register_sizes()


@case("linalg", "qr 500x200 f64", flops=2.0 * 500 * 200**2)
def qr():
    need("qr")
    x = rng().standard_normal((500, 200))
    a = from_numpy(x)
    # Factors are unique up to the signs of R's rows and Q's columns.
    return Pair(lambda: mvn.qr(a), lambda: np.linalg.qr(x),
                lambda m, r: bool(np.allclose(np.abs(m[1]), np.abs(r[1]), rtol=1e-8, atol=1e-9)))


def _eig(n):
    need("eig")
    g = rng().standard_normal((n, n))
    x = (g + g.T) / 2
    a = from_numpy(x)
    return Pair(lambda: mvn.eig(a), lambda: np.linalg.eigh(x),
                lambda m, r: bool(np.allclose(np.sort(m[0]), r[0], rtol=1e-7, atol=1e-8)))


@case("linalg", "eig n=100 f64 (vs eigh)", note="symmetric input")
def eig():
    return _eig(100)


@case("linalg", "eig n=200 f64 (vs eigh)", note="symmetric input; classical Jacobi")
def eig200():
    return _eig(200)


@case("linalg", "eig n=300 f64 (vs eigh)", note="symmetric input; classical Jacobi")
def eig300():
    return _eig(300)


@case("linalg", "svd 200x100 f64", note="reduced")
def svd():
    need("svd")
    x = rng().standard_normal((200, 100))
    a = from_numpy(x)
    return Pair(lambda: mvn.svd(a), lambda: np.linalg.svd(x, full_matrices=False),
                lambda m, r: bool(np.allclose(np.sort(m[1])[::-1], r[1], rtol=1e-7, atol=1e-8)))
