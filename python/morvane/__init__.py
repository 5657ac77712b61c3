"""Morvane - a scientific computing runtime with a zero-NumPy Python API."""

from . import _morvane_nb
from ._morvane_nb import *  # noqa: F401,F403
# Named again (as re-exports) for the annotations below.
from ._morvane_nb import Array as Array
from ._morvane_nb import CscMatrix as CscMatrix
from ._morvane_nb import CsrMatrix as CsrMatrix
from ._morvane_nb import DType as DType
from ._morvane_nb import __doc__ as __doc__
from ._morvane_nb import __version__ as __version__

# The dtype message names `mvn.bool_`; the extension calls the singleton `bool`.
bool_: DType = _morvane_nb.bool


# Pickle records callables by module and name, which nanobind's functions do
# not support: the reductions of Array, CsrMatrix and CscMatrix name these
# functions, which hand everything to the checked rebuilds of the extension.
def _rebuild_array(dtype: object, shape: object, layout: object, data: object) -> Array:
    return _morvane_nb._rebuild_array(dtype, shape, layout, data)


def _rebuild_csr(
    rows: object, cols: object, dtype: object, pointers: object, indices: object, values: object
) -> CsrMatrix:
    return _morvane_nb._rebuild_csr(rows, cols, dtype, pointers, indices, values)


def _rebuild_csc(
    rows: object, cols: object, dtype: object, pointers: object, indices: object, values: object
) -> CscMatrix:
    return _morvane_nb._rebuild_csc(rows, cols, dtype, pointers, indices, values)
