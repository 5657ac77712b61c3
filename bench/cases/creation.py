"""Creation functions. NumPy's zeros comes from calloc: below glibc's mmap
threshold (which adapts up to 32 MiB) that clears heap memory, above it the
fresh pages are mapped lazily and cost almost nothing until touched. The zeros
figures compare allocation strategies as much as loops."""

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, need

N = 1_000_000


@case("create", "zeros 1e6 f64")
def zeros():
    need("zeros")
    return Pair(lambda: mvn.zeros((N,), mvn.f64), lambda: np.zeros(N), close(0))


@case("create", "zeros 1e7 f64")
def zeros_large():
    need("zeros")
    return Pair(lambda: mvn.zeros((10 * N,), mvn.f64), lambda: np.zeros(10 * N), close(0))


@case("create", "ones 1e6 f64")
def ones():
    need("ones")
    return Pair(lambda: mvn.ones((N,), mvn.f64), lambda: np.ones(N), close(0))


@case("create", "full 1e6 f64")
def full():
    need("full")
    return Pair(lambda: mvn.full((N,), 2.5), lambda: np.full(N, 2.5), close(0))


@case("create", "arange 1e6 i64")
def arange():
    need("arange")
    return Pair(lambda: mvn.arange(N), lambda: np.arange(N), close(0))


@case("create", "zeros (1000,1000) f32")
def zeros_2d():
    need("zeros")
    return Pair(lambda: mvn.zeros((1000, 1000), mvn.f32), lambda: np.zeros((1000, 1000), np.float32), close(0))
