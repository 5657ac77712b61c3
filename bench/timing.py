"""Timing of a Morvane call and its reference, each side in passes of its own.

A pass takes samples of one side only, and the sides take turns by pass:
Morvane, reference, Morvane, reference, Morvane, reference, then one pass of
the reference on a single thread. Calls of the two libraries never alternate
call by call because a BLAS's worker threads outlive the call that woke them
(OpenBLAS's spin before they sleep): a Morvane sample taken right after a
reference call would compete with them for the cores, and the reference's
threads would be woken cold every time. Within a pass each side meets only its
own threads, as in a user's loop of calls. Several turns instead of one pass
per side mean a slow phase of the shared machine falls on both sides instead
of on whichever ran during it.

Each side gets warm-up (the runner's probe and check calls, and an untimed call
at the start of every pass of a fast operation), a calibrated number of calls
per sample (so a sample of a 100 ns operation is not all timer noise), and
samples until its share of the budget is spent. A side is reported by the
median of its samples and their interquartile range.
"""

import gc
import statistics
import time
from contextlib import nullcontext
from dataclasses import dataclass

# A sample should last long enough for perf_counter's resolution and the loop
# overhead to vanish, but short enough that many samples fit into the budget.
SAMPLE_SECONDS = 0.02
MAX_LOOPS = 1 << 20
# Turns of each side; the one-thread reference adds one pass after them.
PASSES = 3
MIN_SAMPLES_PER_PASS = 2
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

    @property
    def quartiles(self):
        """(first, third) quartile of the samples; both the sample itself when there is one."""
        if len(self.samples) < 2:
            return self.samples[0], self.samples[0]
        q1, _, q3 = statistics.quantiles(self.samples, n=4, method="inclusive")
        return q1, q3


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


class _Side:
    """One callable being sampled pass after pass."""

    def __init__(self, fn, sample_seconds, context=nullcontext):
        self.fn, self.context, self.samples = fn, context, []
        with self.context():
            self.first = _timed(fn, 1)
            self.loops = _calibrate(fn, self.first, sample_seconds) if self.first <= SLOW_CALL_SECONDS else 1
        self.warm_up = self.first * self.loops < sample_seconds * 2  # cheap next to one sample

    def run_pass(self, seconds, most):
        with self.context():
            if self.warm_up:
                self.fn()
            taken = 0
            deadline = time.perf_counter() + seconds
            while taken < most and (taken < MIN_SAMPLES_PER_PASS or time.perf_counter() < deadline):
                self.samples.append(_timed(self.fn, self.loops))
                taken += 1

    def timing(self):
        return Timing(self.samples, self.loops)


def compare(fn_mvn, fn_ref, budget, one_thread=None, sample_seconds=SAMPLE_SECONDS):
    """Times fn_mvn and fn_ref in alternating passes of one side each.

    Returns (Timing, Timing, Timing or None): Morvane, the reference, and the
    reference run inside `one_thread()` (a context manager factory that limits
    its BLAS to one thread; None skips that pass). `budget` is the wall time in
    seconds for all sampling after warm-up and calibration. Both callables
    should have been called once already. When one call of either side takes
    longer than SLOW_CALL_SECONDS, each side's first timed call is its only
    sample.
    """
    gc_was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        mvn = _Side(fn_mvn, sample_seconds)
        ref = _Side(fn_ref, sample_seconds)
        single = _Side(fn_ref, sample_seconds, one_thread) if one_thread else None
        sides = [mvn, ref] + ([single] if single else [])
        if max(s.first for s in sides) > SLOW_CALL_SECONDS:
            firsts = [Timing([s.first], 1) for s in sides] + [None]
            return firsts[0], firsts[1], firsts[2]
        per_pass = budget / (2 * PASSES + (1 if single else 0))
        for _ in range(PASSES):
            mvn.run_pass(per_pass, MAX_SAMPLES // PASSES)
            ref.run_pass(per_pass, MAX_SAMPLES // PASSES)
        if single:
            single.run_pass(per_pass, MAX_SAMPLES // PASSES)
        return mvn.timing(), ref.timing(), single.timing() if single else None
    finally:
        if gc_was_enabled:
            gc.enable()
