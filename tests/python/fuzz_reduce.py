"""The "reduce" family of the fuzz test: reductions, whole-array and along an axis,
including ones split over the worker pool, of arrays of any shape (zero extents and
shape () included)."""

import math
import warnings

import numpy as np

from fuzz_common import NP, INTS, ANY, raises, random_values, make, same, same_scalar, pick_array, pick, numpy_int


def strict_scan(m, less):
    """The first element along axis 0, replaced only by a strictly smaller (greater) one."""
    res = m[0].copy()
    for k in range(1, m.shape[0]):
        with np.errstate(invalid="ignore"):
            upd = (m[k] < res) if less else (m[k] > res)
        res = np.where(upd, m[k], res)
    return res


def in_order_sum(m, acc):
    """Sums along axis 0 in index order, starting from zero, in the accumulator type."""
    if m.shape[0] == 0:
        return np.zeros(m.shape[1:], dtype=acc)
    with np.errstate(all="ignore"):
        return np.add.accumulate(m, axis=0, dtype=acc)[-1] + acc(0)


def no_identity(method):
    return raises(ValueError, f"zero-size array to reduction operation {method} which has no identity")


def scan_answer(flat, less):
    """The whole-array strict scan: element 0 if it is NaN, else the first extreme of the numbers."""
    if flat.dtype.kind == "f" and np.isnan(flat[0]):
        return flat[0].item()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        extreme = (np.nanmin if less else np.nanmax)(flat)
    return flat[np.argmax(flat == extreme)].item()


def gen_big_reduce(rng, pool):
    """Whole-array reductions of arrays large enough to be split over the worker pool."""
    name = pick(rng, list(NP))
    v = random_values(rng, name, (int(rng.integers(100_000, 140_000)),))
    a = make(v)
    method = pick(rng, ["sum", "min", "max", "mean"])
    label = f"{method}() of {name}{v.shape}"
    if method in ("min", "max"):
        want = scan_answer(v, method == "min")
        return label, getattr(a, method), [], {}, lambda r: same_scalar(r, float(want) if name == "f32" else want)
    if name in INTS or name == "bool":
        s = int(np.sum(v, dtype=np.int64 if name != "i32" else np.int32))
        want = s if method == "sum" else float(s) / v.size
        return label, getattr(a, method), [], {}, lambda r: same_scalar(r, want)
    with np.errstate(all="ignore"):
        scale = float(np.abs(v.astype(np.float64)).sum()) / (1 if method == "sum" else v.size)
    finite = bool(np.all(np.isfinite(v))) and scale < 1e300
    exact = math.fsum(v.astype(np.float64)) if finite else math.nan
    want = exact if method == "sum" else exact / v.size

    def check(r):
        assert type(r) is float
        if finite:  # the grouping of the partial sums depends on the worker count
            assert abs(r - want) <= 1e-6 * scale + 1e-300, (r, want)
    return label, getattr(a, method), [], {}, check


def gen_reduce(rng, pool):
    if rng.random() < 0.02:
        return gen_big_reduce(rng, pool)
    a, v = pick_array(rng, pool)
    method = pick(rng, ["sum", "min", "max", "mean"])
    name = a.dtype.name
    acc = {"f32": np.float64, "f64": np.float64, "i32": np.int32, "i64": np.int64, "bool": np.int64}[name]
    r = rng.random()
    if r < 0.4:
        flat = v.reshape(-1)
        label = f"{method}() of {name}{v.shape}"
        if flat.size == 0 and method in ("min", "max"):
            return label, getattr(a, method), [], {}, no_identity(method)
        if method == "sum":
            s = in_order_sum(flat, acc)
            want = float(np.float32(s)) if name == "f32" else s.item()
        elif method == "mean":
            want = float(in_order_sum(flat, acc)) / flat.size if flat.size else math.nan
        else:
            want = strict_scan(flat[:, None], method == "min")[0].item()
            if name == "f32":
                want = float(want)
        return label, getattr(a, method), [], {}, lambda res: same_scalar(res, want)
    if r < 0.85 and v.ndim > 0:
        axis = int(rng.integers(-v.ndim, v.ndim))
        if rng.random() < 0.2:
            axis = numpy_int(rng, axis)
        m = np.moveaxis(v, axis, 0)
        kwargs = {"axis": axis} if rng.random() < 0.5 else {}
        args = [] if kwargs else [axis]
        label = f"{method}({axis}) of {name}{v.shape}"
        if method in ("min", "max") and m.shape[0] == 0:
            return label, getattr(a, method), args, kwargs, no_identity(method)
        with np.errstate(invalid="ignore"):  # the mean along an axis of extent 0 is NaN
            if method in ("min", "max"):
                want = strict_scan(m, method == "min")
            elif name == "bool":
                want = np.any(m, axis=0) if method == "sum" else m.sum(axis=0, dtype=np.float64) / m.shape[0]
            else:
                s = in_order_sum(m, acc)
                want = s.astype(np.float64) / m.shape[0] if method == "mean" else s.astype(v.dtype)
        want = np.asarray(want).reshape(want.shape or (1,))
        return label, getattr(a, method), args, kwargs, lambda res: same(res, want)
    axis = pick(rng, [v.ndim, -v.ndim - 1, 2**63 - 1, -2**63, 2**64, 1.5, "0", None, True])
    if type(axis) is int and -2**63 <= axis < 2**63:
        exp = raises(IndexError, "axis out of bounds")
    elif type(axis) is int:
        exp = raises(RuntimeError, f"cannot convert {axis} to i64")
    elif axis is True:
        exp = ANY
    else:
        exp = raises(TypeError, f"{method}: axis must be an int")
    return f"{method}({axis!r}) of {name}{v.shape}", getattr(a, method), [axis], {}, exp
