"""Python data in and out: lists, tolist, buffer import and buffer export."""

import numpy as np

import morvane as mvn

from ..case import Pair, Unavailable, case, close, from_numpy, need, rng


@case("convert", "array(list of 1e6 floats)")
def list_in():
    need("array")
    data = rng().random(1_000_000).tolist()
    return Pair(lambda: mvn.array(data), lambda: np.array(data), close(0))


@case("convert", "array(nested list 1000x1000)")
def nested_list_in():
    need("array")
    data = rng().random((1000, 1000)).tolist()
    return Pair(lambda: mvn.array(data), lambda: np.array(data), close(0))


@case("convert", "tolist 1e6 f64")
def tolist_out():
    nd = rng().random(1_000_000)
    a = from_numpy(nd)
    need("Array.tolist")
    return Pair(a.tolist, nd.tolist, lambda x, y: x == y, raw_check=True)


@case("convert", "array(ndarray 1e7 f64) copy")
def buffer_in():
    nd = rng().random(10_000_000)
    from_numpy(nd[:1])
    return Pair(lambda: mvn.array(nd), lambda: np.array(nd), close(0))


@case("convert", "array(ndarray 1e6 f64 -> f32)")
def buffer_in_cast():
    nd = rng().random(1_000_000)
    from_numpy(nd[:1])
    return Pair(lambda: mvn.array(nd, mvn.f32), lambda: np.array(nd, np.float32), close(0))


@case("convert", "np.asarray(a) export 1e7 f64", note="O(1) buffer view")
def buffer_out():
    nd = rng().random(10_000_000)
    a = from_numpy(nd)
    try:
        memoryview(a)
    except TypeError as e:
        raise Unavailable(f"buffer export: {e}") from None
    return Pair(lambda: np.asarray(a), lambda: np.asarray(nd), close(0))

