"""Child process of the peak-memory cases: python -P peak_memory.py OP SIDE N.

Builds the inputs of OP (matmul, solve or inv) at order N in place, so that
building them leaves no temporaries behind and the peak resident size after
building is what the process holds (where Linux allows, the peak is also reset
to the present size then); then runs OP once on SIDE (morvane or numpy) and
prints, in MiB, how far the peak rose beyond that, less the size of the
result: the memory the operation needed besides its inputs and result.
Run as a script, not imported: each measurement needs a process of its own,
whose peak nothing else has raised.
"""

import math
import resource
import sys

import numpy as np

OPERATIONS = ("matmul", "solve", "inv")
SIDES = ("morvane", "numpy")


def _inputs(op, n):
    g = np.random.default_rng(0)
    a = g.standard_normal((n, n))
    if op == "matmul":
        return a, g.standard_normal((n, n))
    # I + G/(2 sqrt n): well conditioned, as the timed factorisation cases.
    a /= 2 * math.sqrt(n)
    a.flat[:: n + 1] += 1.0
    return (a, g.standard_normal(n)) if op == "solve" else (a,)


def _call(op, side, arrays):
    if side == "numpy":
        return {"matmul": np.matmul, "solve": np.linalg.solve, "inv": np.linalg.inv}[op], arrays
    import morvane as mvn

    return {"matmul": mvn.matmul, "solve": mvn.solve, "inv": mvn.inv}[op], tuple(mvn.array(x) for x in arrays)


def _peak_kib():
    """The peak resident size of this process image, in KiB.

    /proc's VmHWM where there is one: ru_maxrss also counts the address space
    the process had before exec, which for a child of the harness (started by
    vfork) is the harness's own, far larger than anything measured here.
    """
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux


def _reset_peak():
    """Lowers the recorded peak to the present resident size, where Linux allows."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def extra_mib(op, side, n):
    fn, args = _call(op, side, _inputs(op, n))
    _reset_peak()
    before = _peak_kib()
    result = fn(*args)
    after = _peak_kib()
    # A small result may fit in memory the process already held: nothing rose.
    return max(0.0, (after - before) / 1024 - memoryview(result).nbytes / 2**20)


if __name__ == "__main__":
    op, side, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if op not in OPERATIONS or side not in SIDES:
        sys.exit(f"usage: peak_memory.py {{{','.join(OPERATIONS)}}} {{{','.join(SIDES)}}} N")
    print(f"{extra_mib(op, side, n):.3f}")
