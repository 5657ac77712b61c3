"""Peak memory an operation needs besides its inputs and its result, against
NumPy's. Each figure comes from a fresh child process (bench/peak_memory.py)
that builds the inputs, runs the operation once and reads its own peak
resident size before and after; the two sides alternate, and the median over
the children of each side is reported."""

import os
import statistics
import subprocess
import sys

from ..case import CASES, Unavailable, case

PROBE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peak_memory.py")
DEFAULT_ORDER = 2000
OPERATIONS = (("matmul", "matmul f64 {n}x{n} @ {n}x{n}"), ("solve", "solve f64 n={n}"), ("inv", "inv f64 n={n}"))

_order = DEFAULT_ORDER
_registered = []


def _extra_mib(op, side, n):
    out = subprocess.run([sys.executable, "-P", PROBE, op, side, str(n)], capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        last = (out.stderr.strip().splitlines() or ["no output"])[-1]
        if side == "morvane" and ("AttributeError" in last or "ImportError" in last):
            raise Unavailable(last)
        raise RuntimeError(f"peak_memory.py {op} {side} {n}: {last}")
    return float(out.stdout.strip().splitlines()[-1])


def _measure(op):
    def measure(quick):
        runs = 1 if quick else 3
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(_extra_mib(op, "morvane", _order))
            theirs.append(_extra_mib(op, "numpy", _order))
        return statistics.median(ours), statistics.median(theirs)

    return measure


def set_order(n):
    """Runs the cases at matrix order n instead of DEFAULT_ORDER (renaming them)."""
    global _order
    _order = n
    for c, (_, label) in zip(_registered, OPERATIONS):
        c.name = label.format(n=n)


for _op, _label in OPERATIONS:
    case("memory", _label.format(n=DEFAULT_ORDER), memory=_measure(_op), note="child processes")(lambda: None)
    _registered.append(CASES[-1])
