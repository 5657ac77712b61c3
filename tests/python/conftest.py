import ctypes
import gc
import os
import subprocess
import sys
import textwrap

import pytest

import morvane

# The test script runs this suite twice, once against the sanitizer build:
# make sure the package under test is the one it staged.
_expected = os.environ.get("MORVANE_EXPECT_PATH")
if _expected and not morvane.__file__.startswith(_expected):
    raise RuntimeError(f"testing {morvane.__file__}, expected a package under {_expected}")


@pytest.fixture
def run_isolated():
    """Runs a snippet in a child interpreter, so that a crash fails one test
    instead of the whole run; returns the completed process."""

    def run(code, timeout=60):
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                              timeout=timeout, env=os.environ.copy())

    return run


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def _heap_in_use():
    """Bytes the C heap has handed out and not got back (glibc's count), or
    None where that count is not to be had."""
    try:
        mallinfo2 = ctypes.CDLL(None).mallinfo2
    except (OSError, AttributeError):
        return None
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


@pytest.fixture
def heap_growth():
    """Runs a failing call many times and returns how many bytes of the C heap
    it kept (0 where the heap cannot be observed). The call's own exception is
    caught and dropped each time. Of two rounds the smaller growth counts: a
    leak grows the heap in every round, a cache filled once in only one."""

    def measure(call, expected, repeats=20):
        def attempt():
            try:
                call()
            except expected:
                pass

        def round_growth():
            gc.collect()
            before = _heap_in_use()
            for _ in range(repeats):
                attempt()
            gc.collect()
            return _heap_in_use() - before

        if _heap_in_use() is None:
            return 0
        attempt()
        return min(round_growth(), round_growth())

    return measure
