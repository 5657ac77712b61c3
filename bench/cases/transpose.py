"""Transposes. NumPy's .T is a free view, so the reference makes the
contiguous copy that Morvane's transpose returns."""

import numpy as np

from ..case import Pair, case, close, from_numpy, need, rng


def _transpose(shape, dtype=np.float64):
    def build():
        x = rng().random(shape).astype(dtype)
        a = from_numpy(x)
        need("Array.T")
        return Pair(lambda: a.T, lambda: np.ascontiguousarray(x.T), close(0))

    return build


case("transpose", "T (1000,1000) f64")(_transpose((1000, 1000)))
case("transpose", "T (2000,2000) f32")(_transpose((2000, 2000), np.float32))
case("transpose", "T (4000,250) f64")(_transpose((4000, 250)))
