"""Elementwise arithmetic and comparison with broadcasting; every result is a
new array on both sides."""

import operator

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, from_numpy, rng


def _binary(op, shape_a, shape_b, dtype=np.float64):
    def build():
        g = rng()
        x = g.random(shape_a).astype(dtype)
        y = (g.random(shape_b) + 0.5).astype(dtype)
        a, b = from_numpy(x), from_numpy(y)
        return Pair(lambda: op(a, b), lambda: op(x, y), close(1e-15), returns=mvn.Array)

    return build


def _with_scalar(op, scalar, n=1_000_000):
    def build():
        x = rng().random(n)
        a = from_numpy(x)
        return Pair(lambda: op(a, scalar), lambda: op(x, scalar), close(0), returns=mvn.Array)

    return build


M = (1_000_000,)
case("elementwise", "a+b 1e6 f64")(_binary(operator.add, M, M))
case("elementwise", "a-b 1e6 f64")(_binary(operator.sub, M, M))
case("elementwise", "a*b 1e6 f64")(_binary(operator.mul, M, M))
case("elementwise", "a/b 1e6 f64")(_binary(operator.truediv, M, M))
case("elementwise", "a*2.0 1e6 f64")(_with_scalar(operator.mul, 2.0))
case("elementwise", "a==b 1e6 f64")(_binary(operator.eq, M, M))
case("elementwise", "a+b 1e6 f32")(_binary(operator.add, M, M, np.float32))
case("elementwise", "a+b 1e6 i64")(_binary(operator.add, M, M, np.int64))
case("elementwise", "a+b 1e7 f64")(_binary(operator.add, (10_000_000,), (10_000_000,)))
case("broadcast", "(1000,1000)+(1000,) f64")(_binary(operator.add, (1000, 1000), (1000,)))
case("broadcast", "(1000,1)*(1,1000) f64")(_binary(operator.mul, (1000, 1), (1, 1000)))


@case("elementwise", "-a 1e6 f64")
def negate():
    x = rng().random(1_000_000)
    a = from_numpy(x)
    return Pair(lambda: -a, lambda: -x, close(0), returns=mvn.Array)
