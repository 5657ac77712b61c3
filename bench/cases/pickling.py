"""pickle round trips (dumps then loads) of a 1e6-element f64 array, with the
data written into the stream and handed out of band."""

import pickle

from ..case import Pair, case, close, from_numpy, need, rng


def _in_band(x):
    return pickle.loads(pickle.dumps(x, protocol=5))


def _out_of_band(x):
    buffers = []
    stream = pickle.dumps(x, protocol=5, buffer_callback=buffers.append)
    return pickle.loads(stream, buffers=buffers)


def _pair(round_trip):
    nd = rng().random(1_000_000)
    a = from_numpy(nd)
    need("_rebuild_array")
    return Pair(lambda: round_trip(a), lambda: round_trip(nd), close(0))


@case("pickle", "dumps+loads 1e6 f64 protocol 5 in band")
def in_band():
    return _pair(_in_band)


@case("pickle", "dumps+loads 1e6 f64 protocol 5 out of band",
      note="NumPy's loads wraps the buffer; Morvane copies it into its own storage")
def out_of_band():
    return _pair(_out_of_band)
