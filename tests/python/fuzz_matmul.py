"""The "matmul" family of the fuzz test: matmul, @ and matvec, batched or not."""

import math
import operator

import numpy as np

import morvane as mvn
from fuzz_common import (
    FLOATS, INTS, Raises, fail, raises, UNSUPPORTED, random_shape, npy, same, same_scalar, close, pick_array, pick,
    sequential_dot,
)


def gen_matmul(rng, pool):
    m, k, n = (int(rng.integers(0 if rng.random() < 0.1 else 1, 6)) for _ in range(3))
    batch = random_shape(rng, top=3)[:int(rng.integers(0, 3))]
    other_batch = batch[int(rng.integers(0, len(batch) + 1)):] if rng.random() < 0.8 else random_shape(rng, top=3)[:2]
    name = pick(rng, ["f32", "f64", "i32", "i64", "bool"])
    kind = pick(rng, ["matmul", "@", "matvec"])
    sa = batch + (m, k) if rng.random() < 0.9 else (k,)
    sb_k = k if rng.random() < 0.9 else k + 1
    if kind == "matvec":
        sb = (sb_k,) if rng.random() < 0.5 else other_batch + (sb_k,)
    else:
        sb = other_batch + (sb_k, n) if rng.random() < 0.9 else (sb_k,)
    a, av = pick_array(rng, pool, [name], tame=True, shape=sa)
    b, bv = pick_array(rng, pool, [name] if rng.random() < 0.9 else None, tame=True, shape=sb)
    if rng.random() < 0.08:
        b, bv = [[1.0]], None
    fn = {"matmul": mvn.matmul, "@": operator.matmul, "matvec": mvn.matvec}[kind]
    label = f"{kind} {name}{sa} {getattr(b, 'dtype', None)}{sb}"
    if bv is None:
        return label, fn, [a, b], {}, Raises(*UNSUPPORTED) if kind == "@" else Raises(TypeError, "expected arrays")
    if av.dtype != bv.dtype:
        return label, fn, [a, b], {}, Raises(TypeError, "requires matching dtypes")
    if name == "bool":
        return label, fn, [a, b], {}, Raises(TypeError, "does not support bool arrays")
    if kind == "matvec":
        if av.ndim < 2:
            return label, fn, [a, b], {}, raises(ValueError, "matvec: A must be >=2-D")
        if bv.shape[-1] != av.shape[-1]:
            return label, fn, [a, b], {}, raises(ValueError, "matvec inner dims" + (" (batched)" if bv.ndim > 1 else ""))
        try:
            np.broadcast_shapes(av.shape[:-2], bv.shape[:-1])
        except ValueError:
            return label, fn, [a, b], {}, raises(ValueError, "matmul: incompatible batch shapes")
        with np.errstate(all="ignore"):
            want = av @ bv if bv.ndim == 1 else (av @ bv[..., None])[..., 0]
    elif av.ndim == 1 and bv.ndim == 1:
        if av.size != bv.size:
            return label, fn, [a, b], {}, raises(ValueError, "dot size mismatch")
        want = sequential_dot(av, bv, name)
        if name in INTS:
            return label, fn, [a, b], {}, lambda r: same_scalar(r, want)
        return label, fn, [a, b], {}, lambda r: math.isclose(r, want, rel_tol=1e-5, abs_tol=1e-5) or fail(r)
    elif av.ndim < 2 or bv.ndim < 2:
        return label, fn, [a, b], {}, raises(ValueError, "matmul requires >=2-D")
    elif bv.shape[-2] != av.shape[-1]:
        return label, fn, [a, b], {}, raises(ValueError, "matmul inner dims" + (" mismatch" if name in FLOATS else ""))
    else:
        try:
            np.broadcast_shapes(av.shape[:-2], bv.shape[:-2])
        except ValueError:
            return label, fn, [a, b], {}, raises(ValueError, "matmul: incompatible batch shapes")
        with np.errstate(all="ignore"):
            want = av @ bv
    if name in INTS:
        return label, fn, [a, b], {}, lambda r: same(r, want)
    tol = 1e-5 if name == "f32" else 1e-12
    return label, fn, [a, b], {}, lambda r: (npy(r).dtype == want.dtype or fail("dtype")) and close(r, want, tol, tol * 100)
