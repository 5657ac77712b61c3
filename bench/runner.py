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


@dataclass
class Result:
    key: str
    group: str
    name: str
    reference: str
    status: str  # "ok", "skipped" or "error"
    reason: str = ""
    statistic: str = "min"
    mvn_seconds: Optional[float] = None
    ref_seconds: Optional[float] = None
    mvn_median: Optional[float] = None
    ref_median: Optional[float] = None
    # Peak memory beyond inputs and result (memory cases, instead of times).
    mvn_mib: Optional[float] = None
    ref_mib: Optional[float] = None
    samples: int = 0
    loops: dict = field(default_factory=dict)
    flops: Optional[float] = None
    dtype: Optional[str] = None
    gemm: bool = False
    agree: Optional[bool] = None
    note: str = ""
    detail: str = ""

    @property
    def ratio(self):
        """Morvane / reference: of the minimum times (of the medians where that
        is the case's statistic), or of the memory figures."""
        if self.mvn_mib is not None and self.ref_mib:
            return self.mvn_mib / self.ref_mib
        if self.mvn_seconds and self.ref_seconds:
            return self.mvn_seconds / self.ref_seconds
        return None

    @property
    def ratio_median(self):
        """Morvane / reference of the median times."""
        if self.mvn_median and self.ref_median:
            return self.mvn_median / self.ref_median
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


def run_case(case, budget, quick):
    result = Result(case.key, case.group, case.name, case.reference, "ok", statistic=case.statistic,
                    flops=case.flops, dtype=case.dtype, gemm=case.gemm, note=case.note)
    try:
        if case.memory is not None:
            result.mvn_mib, result.ref_mib = case.memory(quick)
            return result
        if case.measure is not None:
            ours, ref = case.measure(quick)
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
            ours, ref = compare(pair.mvn, pair.ref, budget)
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
    result.mvn_seconds, result.ref_seconds = ours.stat(case.statistic), ref.stat(case.statistic)
    result.mvn_median, result.ref_median = ours.median, ref.median
    result.samples = len(ours.samples)
    result.loops = {"mvn": ours.loops, "ref": ref.loops}
    return result


def _first_line(error):
    text = str(error).strip().splitlines()
    return text[0] if text else type(error).__name__
