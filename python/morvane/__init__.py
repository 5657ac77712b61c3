"""Morvane - a scientific computing runtime with a zero-NumPy Python API."""

from . import _morvane_nb
from ._morvane_nb import *  # noqa: F401,F403
from ._morvane_nb import __doc__, __version__  # noqa: F401

# The dtype message names `mvn.bool_`; the extension calls the singleton `bool`.
bool_ = _morvane_nb.bool
