"""The "vector" family of the fuzz test: dot and norm of vectors."""

import math

import morvane as mvn
from fuzz_common import NP, ANY, raises, random_shape, same_scalar, pick_array, pick, numpy_int, hostile, sequential_dot


def gen_vector(rng, pool):
    if rng.random() < 0.5:
        n = int(rng.integers(0 if rng.random() < 0.1 else 1, 7))
        names = [pick(rng, list(NP))]
        x, xv = pick_array(rng, pool, names, shape=(n,))
        y, yv = pick_array(rng, pool, names if rng.random() < 0.8 else None,
                           shape=(n,) if rng.random() < 0.8 else random_shape(rng))
        if rng.random() < 0.1:
            y = hostile(rng)
            return "dot(a, hostile)", mvn.dot, [x, y], {}, ANY
        label = f"dot {x.dtype.name}{xv.shape} {y.dtype.name}{yv.shape}"
        if x.dtype != y.dtype:
            return label, mvn.dot, [x, y], {}, raises(TypeError, "dot requires matching dtypes")
        if x.dtype.name == "bool":
            return label, mvn.dot, [x, y], {}, raises(TypeError, "dot does not support bool arrays")
        if yv.ndim != 1:
            return label, mvn.dot, [x, y], {}, raises(ValueError, "dot requires 1-D")
        if yv.size != n:
            return label, mvn.dot, [x, y], {}, raises(ValueError, "dot size mismatch")
        want = sequential_dot(xv, yv, x.dtype.name)
        return label, mvn.dot, [x, y], {}, lambda r: same_scalar(r, want)
    a, v = pick_array(rng, pool)
    p = pick(rng, [0, 1, 2, 2, 3, -1, 2**31])
    if rng.random() < 0.2:
        p = numpy_int(rng, p)
    label = f"norm({a.dtype.name}{v.shape}, {p})"
    if v.ndim != 1:
        return label, mvn.norm, [a, p], {}, raises(ValueError, "norm requires 1-D")
    if p not in (0, 1, 2):
        return label, mvn.norm, [a, p], {}, raises(ValueError, "norm: only p=0(inf),1,2")
    d = [float(x) for x in v]
    if p == 0:
        want = 0.0
        for x in d:
            want = abs(x) if abs(x) > want else want
    elif p == 1:
        want = 0.0
        for x in d:
            want += abs(x)
    else:
        want = 0.0
        for x in d:
            want += x * x
        want = math.sqrt(want)
    return label, mvn.norm, [a, p], {}, lambda r: same_scalar(r, want)
