"""The "elementwise" family of the fuzz test: arithmetic and comparison operators, with scalars and broadcasting."""

import math
import operator

import numpy as np

import morvane as mvn
from fuzz_common import (
    NP, FLOATS, Raises, ANY, raises, random_shape, dtype_name, same, wrap, pick_array, pick, numpy_int, hostile,
)


def promote(ta, tb, div):
    if div:
        return "f32" if ta == tb == "f32" else "f64"
    if ta in FLOATS or tb in FLOATS:
        return "f64" if "f64" in (ta, tb) or "i64" in (ta, tb) else "f32"
    return "i64" if "i64" in (ta, tb) else "i32"


def operand(rng, pool, shape):
    r = rng.random()
    if r < 0.7:
        return pick_array(rng, pool, shape=shape)
    if r < 0.8:
        x = pick(rng, [True, False])
        return x, np.array([int(x)], dtype=np.int32)
    if r < 0.9:
        x = int(rng.integers(-2**63, 2**63 - 1, dtype=np.int64)) if rng.random() < 0.3 else int(rng.integers(-9, 9))
        return x, np.array([x], dtype=np.int64)
    x = pick(rng, [1.5, -0.0, math.nan, math.inf, 0.1, 3.0])
    return x, np.array([x], dtype=np.float64)


def numpy_operand(rng, x):
    """A Python scalar operand as one of NumPy's scalars, and the one-element array it stands for."""
    if type(x) is bool:
        return np.bool_(x), np.array([int(x)], dtype=np.int32)
    if type(x) is int:
        n = numpy_int(rng, x)
        return n, np.array([int(n)], dtype=np.int64)
    with np.errstate(over="ignore"):
        f = pick(rng, [np.float16, np.float32, np.float64])(x)
    return f, np.array([float(f)], dtype=np.float64)


OPS = {"+": (operator.add, np.add), "-": (operator.sub, np.subtract), "*": (operator.mul, np.multiply),
       "/": (operator.truediv, np.true_divide), "==": (operator.eq, np.equal), "!=": (operator.ne, np.not_equal)}


def broadcastable_pair(rng):
    shape = random_shape(rng)
    other = list(shape[int(rng.integers(len(shape))):]) if shape else []
    for i in range(len(other)):
        if rng.random() < 0.3:
            other[i] = 1
    if other and rng.random() < 0.15:  # a mismatch
        other[-1] = other[-1] + 1
    return (shape, tuple(other)) if rng.random() < 0.5 else (tuple(other), shape)


def gen_elementwise(rng, pool):
    if rng.random() < 0.1:
        a, v = pick_array(rng, pool)
        want = -(v.astype(np.int32)) if v.dtype == np.bool_ else (np.negative(v) if v.dtype.kind == "f" else
                                                                  (v.astype(object) * -1))
        if v.dtype.kind == "i":
            want = np.array([wrap(int(x), dtype_name(v.dtype)) for x in np.asarray(want, dtype=object).ravel()], dtype=v.dtype).reshape(v.shape)
        return "-a", operator.neg, [a], {}, lambda r: same(r, want)
    sa, sb = broadcastable_pair(rng)
    (x, xv), (y, yv) = operand(rng, pool, sa), operand(rng, pool, sb)
    if not isinstance(x, mvn.Array) and not isinstance(y, mvn.Array):
        x, xv = pick_array(rng, pool, shape=sa)
    if isinstance(x, mvn.Array) and not isinstance(y, mvn.Array) and rng.random() < 0.5:
        y, yv = numpy_operand(rng, y)
    sym = pick(rng, list(OPS))
    py_op, np_op = OPS[sym]
    label = f"{type(x).__name__}{getattr(x, 'shape', x)!r} {sym} {type(y).__name__}{getattr(y, 'shape', y)!r}"
    if rng.random() < 0.1:
        y = pick(rng, [hostile(rng), [1, 2], "s", None, np.float64(1.5), np.float32(1.5), np.int64(3)])
        if not isinstance(x, mvn.Array):
            x, xv = pick_array(rng, pool, shape=sa)
        return label + f" (other {y!r})", py_op, [x, y], {}, ANY
    for s in (x, y):
        if type(s) is int and not -2**63 <= s < 2**63:
            return label, py_op, [x, y], {}, Raises(RuntimeError, "^cannot convert")
    try:
        np.broadcast_shapes(xv.shape, yv.shape)
    except ValueError:
        return label, py_op, [x, y], {}, raises(ValueError, "broadcast: incompatible shapes")
    t = promote(dtype_name(xv.dtype), dtype_name(yv.dtype), sym == "/")
    with np.errstate(all="ignore"):
        want = np_op(xv.astype(NP[t]), yv.astype(NP[t]))
    return label, py_op, [x, y], {}, lambda r: same(r, want)
