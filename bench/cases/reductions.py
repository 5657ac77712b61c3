"""Whole-array and per-axis reductions. Whole-array sums of 1e5 elements and
more run on Morvane's worker pool; NumPy uses one thread and pairwise sums."""

import numpy as np

from ..case import Pair, case, close, from_numpy, need, rng


def _whole(method, n, dtype=np.float64, rtol=1e-9):
    def build():
        g = rng()
        x = (g.random(n) * 10).astype(dtype)
        a = from_numpy(x)
        need(f"Array.{method}")
        return Pair(getattr(a, method), getattr(x, method), close(rtol))

    return build


def _axis(method, axis, shape=(1000, 1000)):
    def build():
        x = rng().random(shape)
        a = from_numpy(x)
        need(f"Array.{method}")
        return Pair(lambda: getattr(a, method)(axis), lambda: getattr(x, method)(axis), close(1e-12))

    return build


for _n, _label in ((100_000, "1e5"), (10_000_000, "1e7")):
    case("reduce", f"sum {_label} f64")(_whole("sum", _n))
    case("reduce", f"min {_label} f64")(_whole("min", _n))
    case("reduce", f"max {_label} f64")(_whole("max", _n))
case("reduce", "mean 1e7 f64")(_whole("mean", 10_000_000))
case("reduce", "sum 1e7 f32")(_whole("sum", 10_000_000, np.float32, rtol=1e-3))
case("reduce", "sum 1e7 i64")(_whole("sum", 10_000_000, np.int64, rtol=0))
case("reduce", "sum 1e7 i32")(_whole("sum", 10_000_000, np.int32, rtol=0))
case("reduce", "sum(0) (1000,1000) f64")(_axis("sum", 0))
case("reduce", "sum(1) (1000,1000) f64")(_axis("sum", 1))
case("reduce", "max(0) (1000,1000) f64")(_axis("max", 0))
