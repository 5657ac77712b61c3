"""Matrix products. The reference is NumPy's BLAS, held at Morvane's thread
count (listed in the header); GFLOP/s count 2 flops per multiply-add."""

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, from_numpy, need, rng

DTYPES = {"f32": (np.float32, 1e-4), "f64": (np.float64, 1e-10)}


def _matmul(shape_a, shape_b, dtype):
    np_dtype, rtol = DTYPES[dtype]

    def build():
        need("matmul")
        g = rng()
        x = g.standard_normal(shape_a).astype(np_dtype)
        y = g.standard_normal(shape_b).astype(np_dtype)
        a, b = from_numpy(x), from_numpy(y)
        # Entries of the product are sums of k random terms: scale the tolerance
        # with their typical magnitude, not with each (possibly tiny) entry.
        atol = rtol * np.sqrt(shape_a[-1])
        return Pair(lambda: mvn.matmul(a, b), lambda: np.matmul(x, y), close(rtol, atol))

    return build


def _flops(shape_a, shape_b):
    m, k = shape_a[-2:]
    n = shape_b[-1]
    batch = int(np.prod(np.broadcast_shapes(shape_a[:-2], shape_b[:-2])))
    return 2.0 * batch * m * n * k


def _register(label, shape_a, shape_b, dtype):
    case("matmul", f"{label} {dtype}", flops=_flops(shape_a, shape_b), dtype=dtype, gemm=True)(
        _matmul(shape_a, shape_b, dtype))


for _dtype in ("f64", "f32"):
    for _n in (64, 256, 1024, 2048):
        _register(f"n={_n}", (_n, _n), (_n, _n), _dtype)
    _register("batched 32x(128,128)", (32, 128, 128), (32, 128, 128), _dtype)
    _register("batched 64x(64,64)", (64, 64, 64), (64, 64, 64), _dtype)
_register("broadcast 8x(256,256)@(256,256)", (8, 256, 256), (256, 256), "f64")
_register("tall (4000,64)@(64,4000)", (4000, 64), (64, 4000), "f64")


@case("matmul", "n=512 i64", flops=2.0 * 512**3, dtype="i64")
def matmul_i64():
    # NumPy has no integer BLAS: its integer products run a plain loop.
    need("matmul")
    g = rng()
    x = g.integers(-1000, 1000, (512, 512), dtype=np.int64)
    y = g.integers(-1000, 1000, (512, 512), dtype=np.int64)
    a, b = from_numpy(x), from_numpy(y)
    return Pair(lambda: mvn.matmul(a, b), lambda: np.matmul(x, y), lambda u, v: np.array_equal(u, v))


@case("matvec", "matvec 2000x2000 f64", flops=2.0 * 2000 * 2000, dtype="f64")
def matvec():
    need("matvec")
    g = rng()
    x = g.standard_normal((2000, 2000))
    v = g.standard_normal(2000)
    a, b = from_numpy(x), from_numpy(v)
    return Pair(lambda: mvn.matvec(a, b), lambda: x @ v, close(1e-10, 1e-9))


@case("matvec", "matvec 2000x2000 f32", flops=2.0 * 2000 * 2000, dtype="f32")
def matvec_f32():
    need("matvec")
    g = rng()
    x = g.standard_normal((2000, 2000)).astype(np.float32)
    v = g.standard_normal(2000).astype(np.float32)
    a, b = from_numpy(x), from_numpy(v)
    return Pair(lambda: mvn.matvec(a, b), lambda: x @ v, close(1e-3, 1e-3))


@case("matvec", "dot 1e6 f64", flops=2.0 * 1_000_000, dtype="f64")
def dot():
    need("dot")
    g = rng()
    x, y = g.standard_normal(1_000_000), g.standard_normal(1_000_000)
    a, b = from_numpy(x), from_numpy(y)
    return Pair(lambda: mvn.dot(a, b), lambda: np.dot(x, y), close(1e-9, 1e-9))
