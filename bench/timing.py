"""Interleaved timing of two callables in one process.

Both sides get the same treatment: warm-up calls (the runner's probe and check
calls, then one timed call used for calibration), a calibrated number of calls
per sample (so a sample of a 100 ns operation is not all timer
noise), then samples taken alternately A, B, A, B ... until the time budget is
spent. Alternating means a slow phase of the shared machine hits both sides
instead of biasing whichever ran during it.
"""

import gc
import statistics
import time
from dataclasses import dataclass

# A sample should last long enough for perf_counter's resolution and the loop
# overhead to vanish, but short enough that many samples fit into the budget.
SAMPLE_SECONDS = 0.02
MAX_LOOPS = 1 << 20
MIN_SAMPLES = 3
MAX_SAMPLES = 200
# Above this, one call is already a long measurement: the first timed call of
# each side is its only sample, which keeps multi-second cases from eating the
# run (the runner's probe and check calls have warmed both sides up).
SLOW_CALL_SECONDS = 2.0


@dataclass
class Timing:
    """Per-call seconds of one side: every sample, and how many calls each held."""

    samples: list
    loops: int

    @property
    def best(self):
        return min(self.samples)

    @property
    def median(self):
        return statistics.median(self.samples)

    def stat(self, name):
        return self.best if name == "min" else self.median


def _timed(fn, loops):
    start = time.perf_counter()
    for _ in range(loops):
        fn()
    return (time.perf_counter() - start) / loops


def _calibrate(fn, first_call, sample_seconds):
    """Calls per sample so that a sample lasts about `sample_seconds`."""
    loops, per_call = 1, first_call
    while per_call * loops < sample_seconds / 4 and loops < MAX_LOOPS:
        loops = min(MAX_LOOPS, loops * 10)
        per_call = _timed(fn, loops)
    return max(1, min(MAX_LOOPS, int(sample_seconds / max(per_call, 1e-9))))


def compare(fn_a, fn_b, budget, sample_seconds=SAMPLE_SECONDS):
    """Times fn_a and fn_b alternately; returns (Timing, Timing).

    `budget` is the wall time in seconds to spend sampling both sides together
    after warm-up and calibration; each side gets at least MIN_SAMPLES samples
    unless a single call is slow. Both should have been called once already.
    """
    gc_was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        first_a = _timed(fn_a, 1)
        first_b = _timed(fn_b, 1)
        if max(first_a, first_b) > SLOW_CALL_SECONDS:
            # The caller's probe call was the warm-up: these calls are the sample.
            return Timing([first_a], 1), Timing([first_b], 1)
        loops_a = _calibrate(fn_a, first_a, sample_seconds)
        loops_b = _calibrate(fn_b, first_b, sample_seconds)
        a, b = [], []
        deadline = time.perf_counter() + budget
        while len(a) < MAX_SAMPLES and (len(a) < MIN_SAMPLES or time.perf_counter() < deadline):
            a.append(_timed(fn_a, loops_a))
            b.append(_timed(fn_b, loops_b))
        return Timing(a, loops_a), Timing(b, loops_b)
    finally:
        if gc_was_enabled:
            gc.enable()
