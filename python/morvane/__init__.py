"""Morvane - a scientific computing runtime with a zero-NumPy Python API."""

from . import _morvane_nb
from ._morvane_nb import *  # noqa: F401,F403
from ._morvane_nb import __doc__, __version__  # noqa: F401

# The dtype message names `mvn.bool_`; the extension calls the singleton `bool`.
bool_ = _morvane_nb.bool


# NumPy interoperability. NumPy is imported inside the calls, never by
# `import morvane`: it is only needed by callers who already use it.
def _array_to_numpy(self, dtype=None, copy=None):
    """The array as a NumPy ndarray, with NumPy 2's copy semantics: copy=None
    shares the array's memory unless a dtype conversion is needed, copy=False
    shares it or raises ValueError, copy=True always returns a new ndarray."""
    import numpy as np

    # The ndarray holds the memoryview, which holds this array.
    return np.asarray(memoryview(self), dtype=dtype, copy=copy)


_morvane_nb.Array.__array__ = _array_to_numpy
# Libraries that unpack array-likes through `to_numpy()` (matplotlib, which
# otherwise keeps any object with shape and ndim as it is) get the ndarray.
_morvane_nb.Array.to_numpy = _array_to_numpy
