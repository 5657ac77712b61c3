"""Importing this package registers every case; the import order is the order
of the table."""

# ruff: noqa: F401, I001
from . import conversions, creation, elementwise, small, reductions, transpose
from . import matmul, factorize, sparse, startup
from . import pickling
from . import interop
from . import memory
