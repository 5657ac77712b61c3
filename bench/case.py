"""The registry of benchmark cases and the helpers that build their inputs.

A case is a function that prepares inputs and returns a `Pair`: the Morvane
call, the reference call on the same data, and optionally a check that the two
results agree. Anything Morvane does not offer yet raises `Unavailable`, so a
case lights up by itself once the feature lands.
"""

from collections.abc import Callable
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np

import morvane as mvn

CASES = []


class Unavailable(Exception):
    """Morvane lacks what the case needs; the message names it."""


@dataclass
class Pair:
    mvn: Callable[[], Any]
    ref: Callable[[], Any]
    # check(mvn_result, ref_result) -> bool; results pass through to_numpy first
    # unless the case asks for the raw objects.
    check: Optional[Callable[[Any, Any], bool]] = None
    raw_check: bool = False
    # The type the Morvane call must return to count as implemented: Python's
    # default == answers identity with a bool instead of failing.
    returns: Optional[type] = None


@dataclass
class Case:
    group: str
    name: str
    build: Callable[[], Pair]
    reference: str = "numpy"
    flops: Optional[float] = None
    dtype: Optional[str] = None
    gemm: bool = False
    # Cases that time themselves instead of calling a Pair (child processes).
    measure: Optional[Callable[[bool], tuple]] = None
    # Cases that measure memory instead of time: (MiB Morvane, MiB reference).
    memory: Optional[Callable[[bool], tuple]] = None
    note: str = ""
    extra: dict = field(default_factory=dict)

    @property
    def key(self):
        return f"{self.group}/{self.name}"


def case(group, name, **options):
    """Registers the decorated builder as a case."""

    def register(build):
        CASES.append(Case(group, name, build, **options))
        return build

    return register


def need(*names):
    """Raises Unavailable unless the module has every dotted name, e.g. "CsrMatrix.from_coo"."""
    for dotted in names:
        obj = mvn
        for part in dotted.split("."):
            if not hasattr(obj, part):
                raise Unavailable(f"mvn.{dotted}")
            obj = getattr(obj, part)


def from_numpy(array):
    """A Morvane array with the contents of a NumPy array (buffer import)."""
    need("array")
    try:
        return mvn.array(array)
    except TypeError as e:
        raise Unavailable(f"mvn.array(ndarray): {e}") from None


def to_numpy(value):
    """Morvane results as NumPy arrays (tuples element by element), for checks."""
    if isinstance(value, (tuple, list)):
        return tuple(to_numpy(v) for v in value)
    if isinstance(value, mvn.Array):
        try:
            return np.asarray(memoryview(value))
        except TypeError:
            return np.array(value.tolist())
    return np.asarray(value)


def close(rtol=1e-7, atol=0.0):
    """A check comparing the two results elementwise (shape included)."""

    def check(a, b):
        return a.shape == np.shape(b) and bool(np.allclose(a, b, rtol=rtol, atol=atol))

    return check


def rng(seed=0):
    return np.random.default_rng(seed)
