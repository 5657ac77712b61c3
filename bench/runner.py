"""Runs one case: build inputs, probe Morvane, check the results agree, time."""

import gc
import traceback
from dataclasses import dataclass, field
from typing import Optional

from .case import Unavailable, to_numpy
from .timing import compare

# Exceptions that mean "this function or method does not exist yet" when
# raised by a probe call: a missing attribute, an operator Python cannot
# dispatch, or a not-yet-accepted argument type.
NOT_YET = (AttributeError, TypeError, NotImplementedError, Unavailable)

# A reference whose median at the pinned thread count is this many times its
# median on one thread has collapsed (its threads waited for busy cores): its
# ratio would measure the machine's load, not the libraries, and is withheld.
COLLAPSE_FACTOR = 1.5


@dataclass
class Result:
    key: str
    group: str
    name: str
    reference: str
    status: str  # "ok", "skipped" or "error"
    reason: str = ""
    # Per-call seconds of each side: the best sample, the median, and the first
    # and third quartiles of the samples.
    mvn_seconds: Optional[float] = None
    ref_seconds: Optional[float] = None
    mvn_median: Optional[float] = None
    ref_median: Optional[float] = None
    mvn_quartiles: Optional[tuple] = None
    ref_quartiles: Optional[tuple] = None
    # The reference's median with its BLAS on one thread, and the thread count
    # it ran with otherwise (None: not measured).
    ref_one_thread: Optional[float] = None
    ref_threads: Optional[int] = None
    # Peak memory beyond inputs and result (memory cases, instead of times).
    mvn_mib: Optional[float] = None
    ref_mib: Optional[float] = None
    samples: dict = field(default_factory=dict)
    loops: dict = field(default_factory=dict)
    flops: Optional[float] = None
    dtype: Optional[str] = None
    gemm: bool = False
    agree: Optional[bool] = None
    note: str = ""
    detail: str = ""

    @property
    def collapse(self):
        """How many times slower the reference ran at its pinned thread count than
        on one thread, when that exceeds COLLAPSE_FACTOR; else None."""
        if self.ref_median and self.ref_one_thread:
            factor = self.ref_median / self.ref_one_thread
            if factor > COLLAPSE_FACTOR:
                return factor
        return None

    @property
    def ratio(self):
        """The published ratio Morvane / reference: of the memory figures, or of
        the median times; None where the reference collapsed."""
        if self.mvn_mib is not None and self.ref_mib:
            return self.mvn_mib / self.ref_mib
        return None if self.collapse else self.ratio_median

    @property
    def ratio_median(self):
        """Morvane / reference of the median times, as measured."""
        if self.mvn_median and self.ref_median:
            return self.mvn_median / self.ref_median
        return None

    @property
    def ratio_min(self):
        """Morvane / reference of the best samples, as measured."""
        if self.mvn_seconds and self.ref_seconds:
            return self.mvn_seconds / self.ref_seconds
        return None

    def gflops(self, seconds):
        return self.flops / seconds / 1e9 if self.flops and seconds else None


def _check(pair, got, expected):
    if pair.check is None:
        return None
    try:
        if not pair.raw_check:
            got, expected = to_numpy(got), to_numpy(expected)
        return bool(pair.check(got, expected))
    except Exception:  # a check that cannot even compare counts as disagreement
        return False


def run_case(case, budget, quick, pinned=None):
    """Runs one case; `pinned` (blas.Pinned) gives the reference's thread count
    and a one-thread pass of the reference, when that count is above one."""
    result = Result(case.key, case.group, case.name, case.reference, "ok", flops=case.flops, dtype=case.dtype,
                    gemm=case.gemm, note=case.note)
    one_thread = pinned.one_thread if pinned is not None and pinned.threads > 1 else None
    try:
        if case.memory is not None:
            result.mvn_mib, result.ref_mib = case.memory(quick)
            return result
        if case.measure is not None:
            ours, ref = case.measure(quick)
            single = None
        else:
            try:
                pair = case.build()
                got = pair.mvn()
                if pair.returns is not None and not isinstance(got, pair.returns):
                    raise Unavailable(f"returned {type(got).__name__}, not {pair.returns.__name__}")
            except NOT_YET as e:
                result.status, result.reason = "skipped", f"not available: {_first_line(e)}"
                return result
            result.agree = _check(pair, got, pair.ref())
            del got
            ours, ref, single = compare(pair.mvn, pair.ref, budget, one_thread)
            result.ref_threads = pinned.threads if pinned is not None else None
            del pair
    except Unavailable as e:
        result.status, result.reason = "skipped", f"not available: {_first_line(e)}"
        return result
    except Exception as e:
        result.status, result.reason = "error", f"{type(e).__name__}: {_first_line(e)}"
        result.detail = traceback.format_exc(limit=-3)
        return result
    finally:
        gc.collect()
    result.mvn_seconds, result.ref_seconds = ours.best, ref.best
    result.mvn_median, result.ref_median = ours.median, ref.median
    result.mvn_quartiles, result.ref_quartiles = ours.quartiles, ref.quartiles
    result.samples = {"mvn": len(ours.samples), "ref": len(ref.samples)}
    result.loops = {"mvn": ours.loops, "ref": ref.loops}
    if single is not None:
        result.ref_one_thread = single.median
        result.samples["ref_one_thread"] = len(single.samples)
        result.loops["ref_one_thread"] = single.loops
    return result


def _first_line(error):
    text = str(error).strip().splitlines()
    return text[0] if text else type(error).__name__
