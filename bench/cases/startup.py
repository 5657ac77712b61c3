"""Import time of the package against NumPy's, each measured inside a fresh
child interpreter, the two alternated; the median over the children is
reported, as each child is one cold start rather than a repeat."""

import subprocess
import sys

from ..case import case
from ..timing import Timing

_PROBE = "import time; t = time.perf_counter(); import {0}; print(time.perf_counter() - t)"


def _import_seconds(module):
    out = subprocess.run([sys.executable, "-P", "-c", _PROBE.format(module)],
                         capture_output=True, text=True, check=True, timeout=60)
    return float(out.stdout.strip().splitlines()[-1])


def measure(quick):
    runs = 5 if quick else 15
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(_import_seconds("morvane"))
        theirs.append(_import_seconds("numpy"))
    return Timing(ours, 1), Timing(theirs, 1)


case("startup", "import morvane vs import numpy", measure=measure,
     note="child processes")(lambda: None)
