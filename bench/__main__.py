"""python -m bench [--filter SUBSTR] [--quick]: Morvane against NumPy/SciPy.

Prints the table as the cases run, then writes build/bench/results.json,
build/bench/table.txt, build/bench/table.md (the timed cases, for the README)
and build/bench/ratios.png.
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

# NumPy and SciPy load their BLAS on import: import them before describing the
# machine so that their thread pools can be listed.
import numpy  # noqa: E402, F401
import scipy.sparse.linalg  # noqa: E402, F401

from . import cases  # noqa: E402, F401  (registers the cases)
from . import machine, report  # noqa: E402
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
                   help="limit the reference BLAS to N threads (needs threadpoolctl); default: its own setting")
    p.add_argument("--clock-ghz", type=float, help="core clock for the peak figure, instead of detecting it")
    p.add_argument("--no-chart", action="store_true", help="skip the PNG chart")
    p.add_argument("--memory-order", type=int, metavar="N", default=memory.DEFAULT_ORDER,
                   help=f"matrix order of the peak-memory cases (default {memory.DEFAULT_ORDER})")
    return p.parse_args(argv)


def selected(filters):
    words = [w.strip().lower() for f in filters for w in f.split(",") if w.strip()]
    return [c for c in CASES if not words or any(w in c.key.lower() for w in words)]


def _limit_blas(threads):
    if threads is None:
        return None
    try:
        import threadpoolctl
    except ImportError:
        sys.exit("--ref-threads needs threadpoolctl (pip install threadpoolctl)")
    return threadpoolctl.threadpool_limits(limits=threads, user_api="blas")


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
    limiter = _limit_blas(args.ref_threads)  # kept alive for the whole run
    info = machine.describe(args.clock_ghz)
    started = datetime.datetime.now().astimezone()
    header = machine.summary_lines(info) + machine.load_lines(info, "at start") + [
        f"timing: interleaved morvane/reference samples after warm-up, {budget:g} s of sampling "
        "per case; ratio = morvane / reference of the minimum per-call time, ratio med = of the median "
        "(< 1: Morvane faster)",
        "memory/ cases: peak resident memory beyond inputs and result, measured in a fresh child process "
        "per figure (median of the children); ratio = morvane / reference of that"]
    for line in header + [""]:
        print(line)
    for line in report.header_lines():
        print(line)
    results = []
    t0 = time.perf_counter()
    for c in chosen:
        r = run_case(c, budget, args.quick)
        results.append(r)
        print(report.row_line(r, info), flush=True)
    elapsed = time.perf_counter() - t0
    print()
    summary = report.summary_lines(results) + [f"run took {elapsed:.0f} s"] + machine.load_lines(info, "at end")
    for line in summary:
        print(line)

    os.makedirs(args.out, exist_ok=True)
    settings = {"date": started.isoformat(timespec="seconds"), "quick": args.quick, "budget_seconds": budget,
                "filters": args.filter, "ref_threads": args.ref_threads, "memory_order": args.memory_order,
                "elapsed_seconds": elapsed}
    report.write_json(os.path.join(args.out, "results.json"), results, info, settings)
    with open(os.path.join(args.out, "table.txt"), "w") as f:
        f.write("\n".join(header + [""] + report.header_lines()
                          + [report.row_line(r, info) for r in results] + [""] + summary) + "\n")
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write("\n".join(report.markdown_lines(results)) + "\n")
    written = ["results.json", "table.txt", "table.md"]
    if not args.no_chart:
        title = f"Morvane vs NumPy/SciPy, {started:%Y-%m-%d}, {info['cpu']} ({info['cores']} cores)"
        if report.write_chart(os.path.join(args.out, "ratios.png"), results, title):
            written.append("ratios.png")
    print(f"wrote {', '.join(os.path.join(args.out, w) for w in written)}")
    del limiter
    return 0


if __name__ == "__main__":
    sys.exit(main())
