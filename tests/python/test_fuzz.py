"""Differential fuzzing of the whole Python interface.

Each sequence draws its calls from a seeded generator: random shapes, all five
element types, hostile values and hostile arguments.  Results are compared with
NumPy (or with a small reference of our own where Morvane differs from NumPy
on purpose); failures must be one of the errors listed for the call family, and
no argument may change during a failing call.  Everything runs in-process, so a
memory error in the sanitizer build aborts the run.

    (nothing set)               smoke run: fixed seeds 0-59, at most five seconds
    MORVANE_FUZZ_SECONDS=110    run sequences for up to 110 seconds, from a seed taken from the clock
    MORVANE_FUZZ_START=5000     ... or from this seed
    MORVANE_FUZZ_SEED=1234      replay one sequence (every failure names its seed)

Each family has a generator in its own module (fuzz_create.py, fuzz_import.py, ...); what they share,
ERRORS (the table of errors each family may raise) among it, is in fuzz_common.py; `run_sequence` below
is the driver.
"""

import math
import os
import re
import time
import warnings

import numpy as np
import pytest

import morvane as mvn
from fuzz_common import ANY, ERRORS, HOSTILE_OBJECT, BadIndex, BadRepr, Either, Raises, pick, snapshot
from fuzz_create import gen_create
from fuzz_elementwise import gen_elementwise
from fuzz_import import gen_import
from fuzz_index import gen_index
from fuzz_linalg import gen_linalg
from fuzz_matmul import gen_matmul
from fuzz_reduce import gen_reduce
from fuzz_shape import gen_shape
from fuzz_sparse import gen_sparse
from fuzz_vector import gen_vector

STEPS = 12  # calls per sequence

FAMILIES = {"create": gen_create, "import": gen_import, "elementwise": gen_elementwise, "reduce": gen_reduce,
            "index": gen_index, "shape": gen_shape, "vector": gen_vector, "matmul": gen_matmul,
            "linalg": gen_linalg, "sparse": gen_sparse}


# ---- the driver -----------------------------------------------------------------------------------

def matches(exc, errors):
    return any(isinstance(exc, t) and re.search(p, str(exc)) for t, p in errors)


def judge(family, expect, result, error):
    """None when the outcome is the expected one, else what went wrong."""
    if error is not None:
        if isinstance(expect, Raises):
            if isinstance(error, expect.exc) and (not expect.pattern or re.search(expect.pattern, str(error))):
                return None
            return f"raised {type(error).__name__}({error!s}), expected {expect.exc.__name__} /{expect.pattern}/"
        if isinstance(expect, Either):
            return None if matches(error, expect.errors) else f"raised {type(error).__name__}({error!s})"
        if expect is not ANY:
            return f"raised {type(error).__name__}({error!s}) where a result was expected"
        if matches(error, ERRORS[family] + [HOSTILE_OBJECT]):
            return None
        return f"error not listed for its family: {type(error).__name__}({error!s})"
    if isinstance(expect, Raises):
        return f"returned {result!r:.200}, expected {expect.exc.__name__} /{expect.pattern}/"
    check = expect.check if isinstance(expect, Either) else expect
    if check is not ANY:
        try:
            check(result)
        except Exception as e:  # noqa: BLE001 - a failing check, whatever it raised
            return f"wrong result: {type(e).__name__}: {str(e)[:2000]}"
    return None


def run_sequence(seed):
    """Runs one sequence of calls; returns None, or a description of the first failing call."""
    rng = np.random.default_rng(seed)
    pool = []
    for step in range(STEPS):
        family = pick(rng, list(FAMILIES))
        where = f"MORVANE_FUZZ_SEED={seed} step {step} [{family}]"
        label, call, args, kwargs, expect = FAMILIES[family](rng, pool)
        where += f" {label}"
        before = [snapshot(x) for x in args] + [snapshot(x) for x in kwargs.values()]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            BadRepr.strict = True
            try:
                result, error = call(*args, **kwargs), None
            except Exception as e:  # noqa: BLE001 - every failure is judged below
                result, error = None, e
            finally:
                BadRepr.strict = False
        for w in caught:
            if not (family == "sparse" and issubclass(w.category, RuntimeWarning) and str(w.message).startswith("cg_solve")):
                return f"{where}: unexpected warning {w.category.__name__}: {w.message}"
        if error is not None and before != [snapshot(x) for x in args] + [snapshot(x) for x in kwargs.values()]:
            return f"{where}: an argument changed during the failing call ({type(error).__name__}: {error})"
        problem = judge(family, expect, result, error)
        if problem:
            return f"{where}: {problem}"
        if isinstance(result, mvn.Array) and len(pool) < 16:
            pool.append(result)
    return None


def plan():
    """The seeds to run and the wall-clock budget in seconds."""
    if os.environ.get("MORVANE_FUZZ_SEED"):
        return [int(os.environ["MORVANE_FUZZ_SEED"])], math.inf
    if os.environ.get("MORVANE_FUZZ_SECONDS"):
        start = int(os.environ.get("MORVANE_FUZZ_START", time.time_ns() % 10**9))
        return range(start, start + 200_000), float(os.environ["MORVANE_FUZZ_SECONDS"])
    return range(60), 5.0


def test_fuzz_the_interface():
    seeds, budget = plan()
    deadline = time.monotonic() + budget
    ran = 0
    for seed in seeds:
        if ran and time.monotonic() > deadline:
            break
        try:
            failure = run_sequence(seed)
        except Exception as e:  # a fault of the fuzzer itself; replay the seed to debug it
            raise AssertionError(f"MORVANE_FUZZ_SEED={seed}: the fuzzer failed") from e
        assert failure is None, failure
        ran += 1
    print(f"fuzz: {ran} sequences from seed {seeds[0]}")


# ---- findings, kept as regression tests ------------------------------------------------------------------

@pytest.mark.parametrize("cls", [mvn.CsrMatrix, mvn.CscMatrix])
def test_from_coo_index_lists_pass_on_the_pending_error(cls):
    with pytest.raises(ZeroDivisionError, match="^bad __index__$"):
        cls.from_coo(2, 2, [BadIndex()], [0], [1.0])
