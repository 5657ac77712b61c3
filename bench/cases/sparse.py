"""Sparse matrices against scipy.sparse, on the 5-point Laplacian of a square
grid (the 2-D Poisson matrix: 4 on the diagonal, -1 for each grid neighbour)."""

import numpy as np
import scipy.sparse
import scipy.sparse.linalg

import morvane as mvn

from ..case import Pair, case, from_numpy, need, rng, to_numpy


def poisson_coo(grid):
    """Row indices, column indices and values of the Poisson matrix, diagonal
    first and then one block per neighbour direction (not sorted by row)."""
    n = grid * grid
    idx = np.arange(n).reshape(grid, grid)
    rows, cols = [idx.ravel()], [idx.ravel()]
    for a, b in ((idx[:, :-1], idx[:, 1:]), (idx[:-1, :], idx[1:, :])):
        rows += [a.ravel(), b.ravel()]
        cols += [b.ravel(), a.ravel()]
    r, c = np.concatenate(rows), np.concatenate(cols)
    v = np.full(r.size, -1.0)
    v[:n] = 4.0
    return r.astype(np.int64), c.astype(np.int64), v


def poisson(grid):
    """(Morvane CsrMatrix, SciPy csr_matrix) of the same Poisson matrix."""
    need("CsrMatrix.from_coo")
    r, c, v = poisson_coo(grid)
    n = grid * grid
    m = mvn.CsrMatrix.from_coo(n, n, from_numpy(r), from_numpy(c), from_numpy(v), True)
    return m, scipy.sparse.coo_matrix((v, (r, c)), shape=(n, n)).tocsr()


def _same_csr(m, s):
    """Same pattern and values; SciPy's rows are sorted here because it built them from COO."""
    s = s.copy()
    s.sort_indices()
    return (m.nnz == s.nnz and np.array_equal(to_numpy(m.row_ptr), s.indptr)
            and np.array_equal(to_numpy(m.col_ind), s.indices) and np.allclose(to_numpy(m.values), s.data))


@case("sparse", "from_coo Poisson 300^2 f64", reference="scipy")
def from_coo():
    need("CsrMatrix.from_coo")
    r, c, v = poisson_coo(300)
    n = 300 * 300
    mr, mc, mv = from_numpy(r), from_numpy(c), from_numpy(v)
    return Pair(lambda: mvn.CsrMatrix.from_coo(n, n, mr, mc, mv, True),
                lambda: scipy.sparse.coo_matrix((v, (r, c)), shape=(n, n)).tocsr(),
                _same_csr, raw_check=True)


def _matvec(grid):
    def build():
        m, s = poisson(grid)
        x = rng().standard_normal(grid * grid)
        a = from_numpy(x)
        return Pair(lambda: m @ a, lambda: s @ x, lambda p, q: bool(np.allclose(p, q, rtol=1e-12, atol=1e-12)))

    return build


def _dense_block(grid, k):
    def build():
        m, s = poisson(grid)
        x = rng().standard_normal((grid * grid, k))
        a = from_numpy(x)
        return Pair(lambda: m @ a, lambda: s @ x, lambda p, q: bool(np.allclose(p, q, rtol=1e-12, atol=1e-12)))

    return build


def _matmat(grid):
    def build():
        m, s = poisson(grid)
        x = rng().standard_normal(grid * grid)
        a = from_numpy(x)

        def same_product(p, q):
            # Compare through a product with a vector: orders within rows differ.
            return p.nnz == q.nnz and bool(np.allclose(to_numpy(p @ a), q @ x, rtol=1e-12, atol=1e-10))

        return Pair(lambda: m @ m, lambda: s @ s, same_product, raw_check=True)

    return build


for _g in (100, 300):
    _nnz = 5 * _g * _g - 4 * _g
    case("sparse", f"CSR@x Poisson {_g}^2 f64", reference="scipy", flops=2.0 * _nnz, dtype="f64")(_matvec(_g))
    case("sparse", f"CSR@CSR Poisson {_g}^2 f64", reference="scipy")(_matmat(_g))
case("sparse", "CSR@X Poisson 100^2 x (10^4,32) f64", reference="scipy",
     flops=2.0 * 32 * (5 * 100 * 100 - 4 * 100), dtype="f64")(_dense_block(100, 32))


@case("sparse", "cg_solve Poisson 100^2 f64", reference="scipy",
      note="scipy cg(rtol=0, atol=1e-8, maxiter=1000)")
def cg():
    need("cg_solve")
    m, s = poisson(100)
    bv = np.ones(100 * 100)
    b = from_numpy(bv)

    def residual_ok(x, ref):
        # Both stop on an absolute residual of 1e-8 (recurrence residual):
        # allow the true residual some slack beyond that.
        return bool(np.linalg.norm(bv - s @ x) < 1e-6 and np.allclose(x, ref[0], rtol=1e-6, atol=1e-7))

    return Pair(lambda: mvn.cg_solve(m, b),
                lambda: scipy.sparse.linalg.cg(s, bv, rtol=0.0, atol=1e-8, maxiter=1000),
                residual_ok)
