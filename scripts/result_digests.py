"""Digests of results on seeded random inputs, to check that two builds compute the
same bits: run it once per build and compare.

    PYTHONPATH=old python scripts/result_digests.py > old.json
    PYTHONPATH=new python scripts/result_digests.py --against old.json

Every case hashes the bytes of its result (or its exception's type and message, or a
scalar's exact hex), at one thread and at two. Needs only the package itself."""

import argparse
import array
import functools
import hashlib
import json
import math
import random
import sys

import morvane as mvn

SIZES = (1, 2, 3, 7, 16, 17, 31, 32, 33, 64, 65, 100, 127, 129, 257, 500)
BIG = (1000, 2000)


def values(count, seed, special=False):
    """Uniform values in [-1, 1); with `special`, a few NaN, infinities, -0.0, zeros, huge and tiny."""
    rng = random.Random(seed)
    out = [rng.uniform(-1.0, 1.0) for _ in range(count)]
    if special:
        for kind in (math.nan, math.inf, -math.inf, -0.0, 0.0, 1e300, 1e-300, 5e-324):
            out[rng.randrange(count)] = kind
    return out


@functools.lru_cache(maxsize=64)
def matrix(rows, cols, seed, dtype=mvn.f64, special=False):
    data = array.array("d", values(rows * cols, seed, special))
    a = mvn.array(memoryview(data).cast("B").cast("d", (rows, cols)))
    return a if dtype is mvn.f64 else a.astype(dtype)


def vector(n, seed, dtype=mvn.f64, special=False):
    return matrix(1, n, seed, dtype, special).reshape(n)


def spd(n, seed, dtype=mvn.f64):
    a = matrix(n, n, seed)
    return (a @ a.T + mvn.diag(mvn.full(n, float(n)))).astype(dtype)


def symmetric(n, seed, dtype=mvn.f64):
    a = matrix(n, n, seed)
    return (a + a.T).astype(dtype)


def with_zero_columns(n, seed):
    """A matrix whose columns 1 and n//2 are zero, so that pivots are skipped."""
    rows = matrix(n, n, seed).tolist()
    for r in rows:
        r[1 % n] = 0.0
        r[n // 2] = 0.0
    return mvn.array(rows)


def poisson(grid):
    n = grid * grid
    rows, cols, vals = [], [], []
    for i in range(grid):
        for j in range(grid):
            k = i * grid + j
            rows.append(k), cols.append(k), vals.append(4.0)
            for di, dj in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                if 0 <= i + di < grid and 0 <= j + dj < grid:
                    rows.append(k), cols.append(k + di * grid + dj), vals.append(-1.0)
    return mvn.CsrMatrix.from_coo(n, n, rows, cols, vals)


def random_sparse(rows, cols, nnz, seed):
    rng = random.Random(seed)
    r = [rng.randrange(rows) for _ in range(nnz)]
    c = [rng.randrange(cols) for _ in range(nnz)]
    return mvn.CsrMatrix.from_coo(rows, cols, r, c, [rng.uniform(-1, 1) for _ in range(nnz)])


def cases():
    """(name, thunk) pairs; each thunk computes one result."""
    for dt in (mvn.f32, mvn.f64):
        for n in SIZES + BIG:
            yield f"matmul {dt.name} {n}", lambda n=n, dt=dt: matrix(n, n, n, dt) @ matrix(n, n, n + 1, dt)
        for m, k, n in ((1, 300, 1), (1, 300, 200), (200, 300, 1), (2049, 64, 33), (33, 2049, 65), (2048, 2048, 2048)):
            yield f"matmul {dt.name} {m}x{k}x{n}", lambda m=m, k=k, n=n, dt=dt: (
                matrix(m, k, m + k, dt, special=True) @ matrix(k, n, k + n, dt))
        for n in SIZES + BIG:
            yield f"solve {dt.name} {n}", lambda n=n, dt=dt: mvn.solve(matrix(n, n, n, dt), vector(n, n + 7, dt))
            yield f"solve-many {dt.name} {n}", lambda n=n, dt=dt: mvn.solve(matrix(n, n, n, dt),
                                                                           matrix(n, 5, n + 7, dt))
            yield f"inv {dt.name} {n}", lambda n=n, dt=dt: mvn.inv(matrix(n, n, 3 * n, dt))
            yield f"det {dt.name} {n}", lambda n=n, dt=dt: mvn.det(matrix(n, n, 5 * n, dt))
            yield f"lu {dt.name} {n}", lambda n=n, dt=dt: mvn.lu(matrix(n, n, 7 * n, dt))
            yield f"cholesky {dt.name} {n}", lambda n=n, dt=dt: mvn.cholesky(spd(n, 11 * n, dt))
            yield f"cholesky-indefinite {dt.name} {n}", lambda n=n, dt=dt: mvn.cholesky(symmetric(n, 13 * n, dt))
        for n in SIZES:
            yield f"lu-special {dt.name} {n}", lambda n=n, dt=dt: mvn.lu(matrix(n, n, n, dt, special=True))
            yield f"lu-zero-columns {dt.name} {n}", lambda n=n, dt=dt: mvn.lu(with_zero_columns(n, n).astype(dt))
            yield f"inv-special {dt.name} {n}", lambda n=n, dt=dt: mvn.inv(matrix(n, n, n, dt, special=True))
            yield f"inv-zero-columns {dt.name} {n}", lambda n=n, dt=dt: mvn.inv(with_zero_columns(n, n).astype(dt))
            yield f"solve-special {dt.name} {n}", lambda n=n, dt=dt: mvn.solve(matrix(n, n, n, dt, special=True),
                                                                              matrix(n, 3, n, dt, special=True))
            yield f"cholesky-special {dt.name} {n}", lambda n=n, dt=dt: mvn.cholesky(
                spd(n, n, dt) + matrix(n, n, n, dt, special=True))
            yield f"rank {dt.name} {n}", lambda n=n, dt=dt: mvn.rank(matrix(n, n, n, dt))
            yield f"qr {dt.name} {n}", lambda n=n, dt=dt: mvn.qr(matrix(n + n // 2, n, n, dt))
        for n in (1, 2, 3, 7, 16, 17, 31, 33, 64, 65, 100, 129, 200, 300):
            yield f"eig {dt.name} {n}", lambda n=n, dt=dt: mvn.eig(symmetric(n, 17 * n, dt))
        for m, n in ((1, 1), (1, 9), (9, 1), (7, 5), (5, 7), (33, 17), (200, 100), (100, 200), (300, 300)):
            yield f"svd {dt.name} {m}x{n}", lambda m=m, n=n, dt=dt: mvn.svd(matrix(m, n, m * n, dt))
        for n in (1, 7, 8, 15, 16, 17, 100, 1000, 65535, 65536, 65537, 100_000, 1_000_000, 10_000_000):
            for special in (False, True):
                tag = f"{dt.name} {n}{' special' if special else ''}"
                yield f"sum {tag}", lambda n=n, dt=dt, s=special: vector(n, n, dt, s).sum()
                yield f"mean {tag}", lambda n=n, dt=dt, s=special: vector(n, n, dt, s).mean()
                yield f"max {tag}", lambda n=n, dt=dt, s=special: vector(n, n, dt, s).max()
                yield f"min {tag}", lambda n=n, dt=dt, s=special: vector(n, n, dt, s).min()
                yield f"dot {tag}", lambda n=n, dt=dt, s=special: mvn.dot(vector(n, n, dt, s), vector(n, n + 1, dt))
                yield f"norm {tag}", lambda n=n, dt=dt, s=special: mvn.norm(vector(n, n, dt, s))
        for shape in ((3, 5), (1000, 1000), (7, 100_003)):
            for axis in (0, 1):
                yield f"sum axis {axis} {dt.name} {shape}", lambda s=shape, a=axis, dt=dt: matrix(*s, 1, dt).sum(a)
                yield f"max axis {axis} {dt.name} {shape}", lambda s=shape, a=axis, dt=dt: matrix(*s, 1, dt).max(a)
    for n in (1000, 1_000_000):
        yield f"import f64 -> f32 {n}", lambda n=n: mvn.array(array.array("d", values(n, n, True)), dtype=mvn.f32)
        for target in (mvn.i32, mvn.i64):
            yield f"import f64 -> {target.name} {n}", lambda n=n, t=target: mvn.array(
                array.array("d", [float(round(v * 1e6)) for v in values(n, n)]), dtype=t)
        yield f"import f32 -> f64 {n}", lambda n=n: mvn.array(array.array("f", values(n, n, True)), dtype=mvn.f64)
        yield f"import i32 -> f32 {n}", lambda n=n: mvn.array(
            array.array("i", [int(v * 2**31) for v in values(n, n)]), dtype=mvn.f32)
        yield f"import i64 -> f64 {n}", lambda n=n: mvn.array(
            array.array("q", [int(v * 2**63) for v in values(n, n)]), dtype=mvn.f64)
    S = random_sparse(10_000, 10_000, 50_000, 1)
    for k in (1, 2, 3, 8, 32, 33):
        yield f"csr @ dense k={k}", lambda k=k: S @ matrix(10_000, k, k)
        yield f"dense @ csr k={k}", lambda k=k: matrix(k, 10_000, k) @ S
        yield f"csc @ dense k={k}", lambda k=k: S.to_csc() @ matrix(10_000, k, k)
    yield "csr @ vector", lambda: S @ vector(10_000, 3)
    yield "csr @ csr", lambda: (S @ S.T.to_csr()).to_dense().sum(0)
    for grid in (10, 60):
        yield f"cg_solve poisson {grid}", lambda g=grid: mvn.cg_solve(poisson(g), vector(g * g, g))


def digest(result):
    h = hashlib.sha256()

    def feed(x):
        if isinstance(x, tuple):
            for part in x:
                feed(part)
        elif isinstance(x, mvn.Array):
            h.update(f"{x.dtype.name}{x.shape}".encode())
            h.update(bytes(memoryview(x)))
        elif isinstance(x, (mvn.CsrMatrix, mvn.CscMatrix)):
            feed(x.to_dense())
        elif isinstance(x, float):
            h.update(x.hex().encode())
        else:
            h.update(repr(x).encode())

    feed(result)
    return h.hexdigest()[:16]


def run(selected):
    import warnings
    out = {}
    for name, thunk in cases():
        if selected and not any(s in name for s in selected):
            continue
        for threads in (1, 2):
            mvn.set_num_threads(threads)
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                try:
                    d = digest(thunk())
                except Exception as error:  # the failure itself is part of the result
                    d = f"{type(error).__name__}: {error}"
            if caught:
                d += " | " + "; ".join(f"{w.category.__name__}: {w.message}" for w in caught)
            out[f"{name} @{threads}"] = d
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--against", help="a JSON file of another build's digests to compare with")
    parser.add_argument("--filter", action="append", default=[], help="only cases whose name contains this")
    args = parser.parse_args()
    ours = run(args.filter)
    if not args.against:
        json.dump(ours, sys.stdout, indent=0, sort_keys=True)
        return 0
    with open(args.against) as f:
        theirs = json.load(f)
    differ = [k for k in ours if k in theirs and ours[k] != theirs[k]]
    missing = [k for k in ours if k not in theirs]
    for k in differ:
        print(f"DIFFERENT {k}: {theirs[k]} -> {ours[k]}")
    same = len(ours) - len(differ) - len(missing)
    print(f"{same} identical, {len(differ)} different, {len(missing)} not in {args.against}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
