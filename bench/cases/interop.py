"""Handing memory to NumPy and taking it back: the array protocol, DLPack in
both directions."""

import numpy as np

import morvane as mvn

from ..case import Pair, case, close, from_numpy, need, rng


@case("interop", "np.asarray(a) 1e6 f64", note="O(1) view")
def asarray_out():
    nd = rng().random(1_000_000)
    a = from_numpy(nd)
    need("Array.__array__")
    return Pair(lambda: np.asarray(a), lambda: np.asarray(nd), close(0))


@case("interop", "np.from_dlpack(a) 1e6 f64", note="O(1) view")
def dlpack_out():
    nd = rng().random(1_000_000)
    a = from_numpy(nd)
    need("Array.__dlpack__")
    return Pair(lambda: np.from_dlpack(a), lambda: np.from_dlpack(nd), close(0))


@case("interop", "from_dlpack(ndarray 1e6 f64) copy")
def dlpack_in():
    nd = rng().random(1_000_000)
    need("from_dlpack")
    return Pair(lambda: mvn.from_dlpack(nd), lambda: np.array(nd, copy=True), close(0))
