"""Call overhead: operations on 10 elements, where the time is all dispatch,
argument conversion and result allocation."""

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, from_numpy, need, rng


def _operands():
    g = rng()
    x, y = g.random(10), g.random(10)
    return x, y, from_numpy(x), from_numpy(y)


@case("small", "a+b n=10")
def add():
    x, y, a, b = _operands()
    return Pair(lambda: a + b, lambda: x + y, close(0), returns=mvn.Array)


@case("small", "a*2.0 n=10")
def scale():
    x, _, a, _ = _operands()
    return Pair(lambda: a * 2.0, lambda: x * 2.0, close(0), returns=mvn.Array)


@case("small", "a.sum() n=10")
def total():
    x, _, a, _ = _operands()
    return Pair(a.sum, x.sum, close(1e-15))


@case("small", "a[3] n=10")
def item():
    x, _, a, _ = _operands()
    a[3]
    return Pair(lambda: a[3], lambda: x[3], close(0))


@case("small", "zeros(10)")
def zeros():
    need("zeros")
    return Pair(lambda: mvn.zeros(10), lambda: np.zeros(10), close(0))


@case("small", "array(list of 10)")
def from_list():
    need("array")
    data = rng().random(10).tolist()
    return Pair(lambda: mvn.array(data), lambda: np.array(data), close(0))
