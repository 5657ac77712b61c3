"""The "sparse" family of the fuzz test: CSR and CSC matrices, their construction,
properties and products, and the CG solver."""

import math
import operator

import numpy as np
import pytest

import morvane as mvn
from fuzz_common import (
    NP, FLOATS, INTS, ANY, raises, BadIndex, random_values, random_shape, make, dtype_name, same, same_scalar,
    close, pick, numpy_int, hostile,
)

sparse = pytest.importorskip("scipy.sparse")


def coo_reference(rows, cols, ri, ci, vals, drop, name, csr=True):
    """Sums duplicates in input order in the element type; returns the dense matrix and the stored count."""
    t = NP[name]
    entries = {}
    for r, c, x in zip(ri, ci, vals):
        key = (r, c) if csr else (c, r)
        with np.errstate(all="ignore"):
            entries[key] = t(x) if key not in entries else t(t(x) + entries[key])
    if drop:
        entries = {k: x for k, x in entries.items() if x != 0}
    dense = np.zeros((rows, cols), dtype=t)
    for (p, q), x in entries.items():
        dense[(p, q) if csr else (q, p)] = x
    return dense, len(entries)


def gen_sparse(rng, pool):
    cls = mvn.CsrMatrix if rng.random() < 0.5 else mvn.CscMatrix
    name = pick(rng, ["f32", "f64", "i32", "i64"])
    rows, cols = int(rng.integers(1, 5)), int(rng.integers(1, 5))
    what = pick(rng, ["init", "coo", "props", "at", "matmul", "rmatmul", "solve"])
    dense = random_values(rng, name, (rows, cols), tame=True) * (rng.random((rows, cols)) < 0.5)
    dense = dense.astype(NP[name]) + NP[name](0)  # no negative zeros: they are not stored
    label = f"{cls.__name__} {what} {name}({rows}, {cols})"
    if rng.random() < 0.04:  # extents at the end of the index range
        rows, cols = (pick(rng, [1, 3, 2**40, 2**63, 2**64 - 1]) for _ in range(2))
        op = pick(rng, ["to_csr", "to_csc", "T", "to_dense", "at", "values", "row_ptr" if cls is mvn.CsrMatrix else "col_ptr",
              "matvec", "rmatmul", "square", "solve", "repr"])
        calls = {"to_csr": lambda x: x.to_csr(), "to_csc": lambda x: x.to_csc(), "T": lambda x: x.T,
                 "to_dense": lambda x: x.to_dense(), "at": lambda x: x.at(rows - 1 if rows < 2**63 else 2**63 - 1, 0),
                 "values": lambda x: x.values, "row_ptr": lambda x: x.row_ptr, "col_ptr": lambda x: x.col_ptr,
                 "matvec": lambda x: x @ [1.0, 1.0, 1.0], "rmatmul": lambda x: [[1.0]] @ x, "square": lambda x: x @ x.T,
                 "solve": lambda x: x.solve([1.0]), "repr": repr}
        return f"{cls.__name__}.from_coo({rows}, {cols}, [0], [0], [1.0]).{op}", \
            lambda: calls[op](cls.from_coo(rows, cols, [0], [0], [1.0])), [], {}, ANY
    if what == "init":
        if rng.random() < 0.2:
            data = pick(rng, [random_values(rng, "bool", (2, 2)).tolist(), [1.0, 2.0], [[[1.0]]], hostile(rng), [[1, 2], [3]]])
            return label + f" {data!r}", cls, [data], {}, ANY

        def check_init(m):
            assert m.dtype.name == name and m.shape == (rows, cols) and m.nnz == int(np.count_nonzero(dense))
            same(m.to_dense(), dense)
        return label, cls, [make(dense) if rng.random() < 0.5 else dense], {}, check_init
    if what == "coo":
        k = int(rng.integers(0, 7))
        ri = [int(x) for x in rng.integers(0, rows + (1 if rng.random() < 0.1 else 0), k)]
        ci = [int(x) for x in rng.integers(0, cols, k)]
        vals = random_values(rng, name, (max(k, 1),), tame=True)[:k]
        if k >= 2 and rng.random() < 0.4:  # a duplicate, sometimes cancelling
            ri[1], ci[1] = ri[0], ci[0]
            vals[1] = -vals[0] if rng.random() < 0.5 else vals[1]
        drop = bool(rng.random() < 0.7)
        hostile_arg = rng.random() < 0.15
        values = make(vals) if k and rng.random() < 0.5 else vals.tolist()
        args = [rows, cols, ri, ci, values, drop]
        if hostile_arg:
            i = int(rng.integers(6))
            args[i] = pick(rng, [hostile(rng), [-1] * k, np.array(ri), make(np.array(ri, dtype=np.float64) + 0.7) if k else [],
                       1, (2, 2), mvn.full(max(k, 1), math.nan), mvn.ones((k, 1) if k else 2, dtype=mvn.i32),
                       mvn.ones(max(k, 1), dtype=mvn.bool), tuple(ri), [BadIndex()] * k])
            return label + f" from_coo hostile arg {i}: {args[i]!r}", cls.from_coo, args, {}, ANY
        if k == 0:
            def check_empty(m):
                assert type(m) is cls and m.shape == (rows, cols) and m.nnz == 0, (m, rows, cols)
            return label + " from_coo()", cls.from_coo, args, {}, check_empty
        if any(r >= rows for r in ri):
            return label + " from_coo", cls.from_coo, args, {}, raises(IndexError, f"{cls.__name__}::from_coo index out of bounds")
        want, nnz = coo_reference(rows, cols, ri, ci, vals, drop, dtype_name(vals.dtype) if isinstance(values, mvn.Array) else
                                  ("f64" if name in FLOATS else "i64"), cls is mvn.CsrMatrix)

        def check_coo(m):
            assert m.nnz == nnz, (m.nnz, nnz)
            same(m.to_dense(), want)
        return label + f" from_coo({ri}, {ci}, {vals.tolist()}, {drop})", cls.from_coo, args, {}, check_coo
    m = cls(make(dense))
    if what == "props":
        sp = sparse.csr_matrix(dense) if cls is mvn.CsrMatrix else sparse.csc_matrix(dense)
        sp.eliminate_zeros()

        def check_props(_):
            assert m.shape == (rows, cols) and m.rows == rows and m.cols == cols and m.nnz == sp.nnz
            csr = cls is mvn.CsrMatrix
            same(m.row_ptr if csr else m.col_ptr, sp.indptr.astype(np.int64))
            if sp.nnz:  # an empty index or value export cannot be represented
                same(m.col_ind if csr else m.row_ind, sp.indices.astype(np.int64))
                same(m.values, sp.data)
            same(m.T.to_dense(), np.ascontiguousarray(dense.T))
            same(m.to_csr().to_dense(), dense)
            same(m.to_csc().to_dense(), dense)
            assert repr(m) == f"{cls.__name__[:3].lower()}_matrix({rows} x {cols}, nnz={sp.nnz})"
        return label, lambda: None, [], {}, check_props
    if what == "at":
        i, j = (int(rng.choice([-1, 0, 1, 2, 3, 4, 2**63 - 1, -2**63])) for _ in range(2))
        if rng.random() < 0.2:
            i, j = numpy_int(rng, i), numpy_int(rng, j)
        label += f" at({i}, {j})"
        if not (-rows <= i < rows and -cols <= j < cols):  # negative indices count from the end
            return label, m.at, [i, j], {}, raises(IndexError, f"{cls.__name__}::at OOB")
        want = dense[i, j].item()
        return label, m.at, [i, j], {}, lambda r: same_scalar(r, float(want) if name == "f32" else want)
    if what in ("matmul", "rmatmul"):
        r = rng.random()
        inner = cols if what == "matmul" else rows
        if rng.random() < 0.1:
            inner += 1
        oname = name if rng.random() < 0.85 else pick(rng, ["f64", "i64", "bool"])
        if r < 0.35 and what == "matmul":
            ov = random_values(rng, oname, (inner,), tame=True)
        elif r < 0.7:
            width = int(rng.integers(1, 4))
            ov = random_values(rng, oname, (inner, width) if what == "matmul" else (width, inner), tame=True)
        else:
            ov = random_values(rng, oname, random_shape(rng, degenerate=False), tame=True)
        other = make(ov) if rng.random() < 0.6 else (ov if rng.random() < 0.5 else ov.tolist())
        if isinstance(other, list) and oname != "bool":  # lists read as f64 or i64
            oname = "f64" if oname in FLOATS else "i64"
            ov = ov.astype(NP[oname])
        if rng.random() < 0.15:
            ocls = pick(rng, [mvn.CsrMatrix, mvn.CscMatrix])
            if ov.ndim == 2 and oname != "bool":
                other = ocls(ov)
        call = operator.matmul
        args = [m, other] if what == "matmul" else [other, m]
        return label + f" with {type(other).__name__} {oname}{ov.shape}", call, args, {}, \
            sparse_product_expectation(m, other, ov, dense, name, oname, what)
    # solve
    spd = random_values(rng, "f64", (rows, rows), tame=True)
    spd = spd @ spd.T + 4 * rows * np.eye(rows)
    mat = cls(spd.astype(NP[name]) if name in FLOATS else np.round(spd).astype(NP[name]))
    bv = random_values(rng, name if rng.random() < 0.9 else "f64", (rows,) if rng.random() < 0.9 else (rows + 1,), tame=True)
    kwargs = {}
    if rng.random() < 0.3:
        kwargs = pick(rng, [{"rtol": 1e-6}, {"maxiter": 0}, {"maxiter": 2}, {"rtol": 0.0}, {"rtol": math.nan},
                  {"maxiter": -1}, {"rtol": "x"}])
    via = mvn.cg_solve if (cls is mvn.CsrMatrix and rng.random() < 0.5) else None
    call = (lambda A, b, **kw: mvn.cg_solve(A, b, **kw)) if via else (lambda A, b, **kw: A.solve(b, **kw))
    label += f" solve b={bv.dtype}{bv.shape} {kwargs}"
    args = [mat, make(bv) if rng.random() < 0.5 else bv.tolist()]
    b_name = dtype_name(bv.dtype) if isinstance(args[1], mvn.Array) else ("f64" if bv.dtype.kind == "f" else "i64")
    if kwargs not in ({}, {"rtol": 1e-6}, {"maxiter": 0}, {"maxiter": 2}):
        return label, call, args, kwargs, ANY  # bad options: which check comes first is not settled
    if b_name != name:
        return label, call, args, kwargs, raises(TypeError, "cg_solve requires matching dtypes")
    if bv.shape != (rows,):
        return label, call, args, kwargs, raises(ValueError, "cg_solve: b size mismatch")
    if name in FLOATS and not kwargs:
        want = np.linalg.solve(spd.astype(NP[name]).astype(np.float64), bv.astype(np.float64))
        tol = 1e-3 if name == "f32" else 1e-6
        return label, call, args, kwargs, lambda r: close(r, want, tol, tol * np.abs(want).max())
    return label, call, args, kwargs, ANY


def sparse_product_expectation(m, other, ov, dense, name, oname, what):
    if isinstance(other, (mvn.CsrMatrix, mvn.CscMatrix)):
        if oname != name:
            return raises(TypeError, "sparse @ sparse requires matching dtypes")
        left, right = (dense, ov) if what == "matmul" else (ov, dense)
        if left.shape[1] != right.shape[0]:
            return raises(ValueError, "CsrMatrix::matmul: inner dims mismatch")
        with np.errstate(all="ignore"):
            want = left @ right
        tol = 1e-5 if name == "f32" else 1e-12

        def check(r):
            assert isinstance(r, mvn.CsrMatrix) and r.dtype.name == name
            if name in INTS:
                same(r.to_dense(), want)
            else:
                close(r.to_dense(), want, tol, tol * 100)
        return check
    side = "sparse @ dense" if what == "matmul" else "dense @ sparse"
    if ov.dtype == np.bool_:
        return raises(TypeError, f"{side} does not support bool arrays")
    if what == "rmatmul" and ov.ndim != 2:
        return raises(TypeError, "dense @ sparse requires a 2-D dense array")
    if dtype_name(ov.dtype) != name:
        return raises(TypeError, f"{side} requires matching dtypes")
    if what == "matmul" and ov.ndim not in (1, 2):
        return raises(TypeError, "sparse @ dense: dense operand must be 1-D or 2-D")
    left, right = (dense, ov) if what == "matmul" else (ov, dense)
    if left.shape[-1] != right.shape[0]:
        return raises(ValueError, "CsrMatrix::matvec: x must have length cols" if ov.ndim == 1 else
                      "CsrMatrix::matmul: inner dims mismatch")
    with np.errstate(all="ignore"):
        want = left @ right
    if name in INTS:
        return lambda r: same(r, want)
    tol = 1e-5 if name == "f32" else 1e-12
    return lambda r: close(r, want, tol, tol * 100)
