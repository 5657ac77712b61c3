"""Morvane - a scientific computing runtime with a zero-NumPy Python API."""

from . import _morvane_nb
from ._morvane_nb import *  # noqa: F401,F403
from ._morvane_nb import __doc__, __version__  # noqa: F401

# The dtype message names `mvn.bool_`; the extension calls the singleton `bool`.
bool_ = _morvane_nb.bool


# Pickle records callables by module and name, which nanobind's functions do
# not support: the reductions of Array, CsrMatrix and CscMatrix name these
# functions, which hand everything to the checked rebuilds of the extension.
def _rebuild_array(dtype, shape, layout, data):
    return _morvane_nb._rebuild_array(dtype, shape, layout, data)


def _rebuild_csr(rows, cols, dtype, pointers, indices, values):
    return _morvane_nb._rebuild_csr(rows, cols, dtype, pointers, indices, values)


def _rebuild_csc(rows, cols, dtype, pointers, indices, values):
    return _morvane_nb._rebuild_csc(rows, cols, dtype, pointers, indices, values)
