"""python -m bench [--filter SUBSTR] [--quick]: Morvane against NumPy/SciPy.

Prints the table as the cases run, then writes build/bench/results.json,
build/bench/table.txt, build/bench/table.md (the caption and table of the
cases that ran, for the README) and build/bench/ratios.png.
"""

import argparse
import datetime
import os
import sys
import time

# OpenBLAS threads spin for about 2^28 cycles (a tenth of a second) after each
# call before they sleep, which takes a core from whatever is timed next: the
# Morvane side of the same case, or the next case. The library reads the
# setting once, when it loads, so it must be in the environment before NumPy
# is imported; 4 (2^4 cycles) is the shortest it accepts. Child processes of
# the harness inherit it.
os.environ.setdefault("OPENBLAS_THREAD_TIMEOUT", "4")

# NumPy and SciPy load their BLAS on import: import them before pinning and
# describing the BLAS libraries, which only the loaded ones can be.
import numpy  # noqa: E402, F401
import scipy.sparse.linalg  # noqa: E402, F401

import morvane  # noqa: E402

from . import blas, machine, report, timing  # noqa: E402
from . import cases  # noqa: E402, F401  (registers the cases)
from .case import CASES  # noqa: E402
from .cases import memory  # noqa: E402
from .runner import run_case  # noqa: E402

DEFAULT_OUT = os.path.join("build", "bench")


def parse_args(argv):
    p = argparse.ArgumentParser(prog="python -m bench", description=__doc__.splitlines()[0])
    p.add_argument("--filter", action="append", default=[], metavar="SUBSTR",
                   help="run only cases whose 'group/name' contains SUBSTR (case-insensitive); "
                        "repeat or separate with commas for several")
    p.add_argument("--quick", action="store_true", help="shorter time budget per case, fewer import runs")
    p.add_argument("--budget", type=float, help="seconds of sampling per case (default 1.0, quick 0.25)")
    p.add_argument("--list", action="store_true", help="list the cases and exit")
    p.add_argument("--out", default=DEFAULT_OUT, help=f"output folder (default {DEFAULT_OUT})")
    p.add_argument("--ref-threads", type=int, metavar="N",
                   help="hold the reference BLAS at N threads (default: Morvane's count, get_num_threads())")
    p.add_argument("--clock-ghz", type=float, help="core clock for the peak figure, instead of detecting it")
    p.add_argument("--no-chart", action="store_true", help="skip the PNG chart")
    p.add_argument("--memory-order", type=int, metavar="N", default=memory.DEFAULT_ORDER,
                   help=f"matrix order of the peak-memory cases (default {memory.DEFAULT_ORDER})")
    return p.parse_args(argv)


def selected(filters):
    words = [w.strip().lower() for f in filters for w in f.split(",") if w.strip()]
    return [c for c in CASES if not words or any(w in c.key.lower() for w in words)]


def main(argv=None):
    args = parse_args(argv)
    memory.set_order(args.memory_order)
    chosen = selected(args.filter)
    if args.list:
        for c in chosen:
            print(c.key)
        return 0
    if not chosen:
        sys.exit(f"no case matches {args.filter}")
    budget = args.budget if args.budget is not None else (0.25 if args.quick else 1.0)
    pinned = blas.Pinned(args.ref_threads or morvane.get_num_threads())  # for the whole run
    info = machine.describe(args.clock_ghz)
    started = datetime.datetime.now().astimezone()
    header = machine.summary_lines(info) + machine.load_lines(info, "at start") + [
        f"timing: {budget:g} s of sampling per case, in passes of one side each (morvane, reference, "
        f"{timing.PASSES} turns each), then one pass of the reference on one thread; figures are medians per "
        "call with the interquartile range (IQR) of the samples; ratio = morvane median / reference median "
        f"(< 1: Morvane faster); no ratio where the reference took over {report.COLLAPSE_FACTOR:g}x its "
        "one-thread time",
        "memory/ cases: peak resident memory beyond inputs and result, measured in a fresh child process "
        "per figure (median of the children); ratio = morvane / reference of that"]
    for line in header + [""]:
        print(line)
    for line in report.header_lines():
        print(line)
    results = []
    t0 = time.perf_counter()
    for c in chosen:
        r = run_case(c, budget, args.quick, pinned)
        results.append(r)
        print(report.row_line(r, info), flush=True)
    elapsed = time.perf_counter() - t0
    print()
    summary = report.summary_lines(results) + [f"run took {elapsed:.0f} s"] + machine.load_lines(info, "at end")
    for line in summary:
        print(line)

    os.makedirs(args.out, exist_ok=True)
    settings = {"date": f"{started:%Y-%m-%d %H:%M %Z}", "quick": args.quick, "budget_seconds": budget,
                "filters": args.filter, "ref_threads": pinned.threads, "memory_order": args.memory_order,
                "elapsed_seconds": elapsed, "load_start": info["load_average"], "load_end": machine.load()}
    report.write_json(os.path.join(args.out, "results.json"), results, info, settings)
    with open(os.path.join(args.out, "table.txt"), "w") as f:
        f.write("\n".join(header + [""] + report.header_lines()
                          + [report.row_line(r, info) for r in results] + [""] + summary) + "\n")
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write("\n".join(report.markdown_lines(results, info, settings)) + "\n")
    written = ["results.json", "table.txt", "table.md"]
    if not args.no_chart:
        title = f"Morvane vs NumPy/SciPy, {started:%Y-%m-%d}, {info['cpu']} ({info['cores']} cores)"
        if report.write_chart(os.path.join(args.out, "ratios.png"), results, title):
            written.append("ratios.png")
    print(f"wrote {', '.join(os.path.join(args.out, w) for w in written)}")
    pinned.release()
    return 0


if __name__ == "__main__":
    sys.exit(main())
