"""The "create" family of the fuzz test: the creation functions zeros, ones, empty, full and arange."""

import math
import warnings

import numpy as np

import morvane as mvn
from fuzz_common import (
    DTYPES, NP, FLOATS, INTS, Raises, ANY, raises, BadIndex, random_shape, same, fits_double, wrap, pick, spell,
    as_python, numpy_int, hostile,
)


def gen_create(rng, pool):
    fn = pick(rng, ["zeros", "ones", "empty", "full", "arange"])
    dt = pick(rng, DTYPES) if rng.random() < 0.6 else (None if rng.random() < 0.7 else hostile(rng))
    if fn == "arange":
        if rng.random() < 0.7:
            s, d = int(rng.integers(-20, 20)), int(rng.choice([-3, -1, 1, 2, 5]))
            t = s + d * int(rng.integers(1, 12))
            args = [s, t, d]
            if rng.random() < 0.4:
                args = [float(x) / 4 for x in args]
            want_list = ([i * args[2] + args[0] for i in range(math.ceil((args[1] - args[0]) / args[2]))]
                         if isinstance(args[0], float) else list(range(*args)))
            want_dt = "f64" if isinstance(args[0], float) else "i64"

            def check(r):
                assert r.dtype.name == want_dt and r.tolist() == want_list
            return f"arange{tuple(args)}", mvn.arange, args, {}, check
        return "arange(hostile)", mvn.arange, [hostile(rng) for _ in range(int(rng.integers(1, 4)))], {}, ANY
    good_shape = rng.random() < 0.7
    shape = random_shape(rng) if good_shape else pick(rng, [hostile(rng), (2**32, 2**32), (2**62,), (3, -1), (),
                                                    [2, BadIndex()], (2.0,), 2**40, (1, 0)])
    if isinstance(shape, tuple) and rng.random() < 0.3:
        shape = list(shape) if rng.random() < 0.5 else (shape[0] if len(shape) == 1 else shape)
    if good_shape and rng.random() < 0.2:  # NumPy's integers act as the ints they equal
        shape = numpy_int(rng, shape) if isinstance(shape, int) else type(shape)(numpy_int(rng, n) for n in shape)
    kwargs = {} if dt is None else {"dtype": spell(rng, dt) if isinstance(dt, mvn.DType) else dt}
    if fn == "full":
        fill = pick(rng, [1.5, -0.0, 7, True, False, 2**40 + 5, -3, 2.0]) if rng.random() < 0.6 else hostile(rng)
        if rng.random() < 0.2 and type(fill) in (bool, int, float):  # NumPy's scalars act as Python's
            with np.errstate(over="ignore"):
                fill = {bool: np.bool_, int: lambda x: numpy_int(rng, x),
                        float: pick(rng, [np.float16, np.float32, np.float64])}[type(fill)](fill)
        args = [shape, fill]
    else:
        args = [shape]
    if not good_shape or (dt is not None and not isinstance(dt, mvn.DType)):
        return f"{fn}{tuple(args)} {kwargs}", getattr(mvn, fn), args, kwargs, ANY
    np_shape = tuple(int(n) for n in shape) if isinstance(shape, (list, tuple)) else (int(shape),)
    if fn == "full":
        fill = as_python(args[1])
        kind = type(fill)
        label = f"full{tuple(args)} {kwargs}"
        if isinstance(fill, BadIndex):
            return label, mvn.full, args, kwargs, raises(ZeroDivisionError, "bad __index__")
        if kind not in (bool, int, float):
            if isinstance(fill, (int, float)):  # subclasses and the hostile ones
                return label, mvn.full, args, kwargs, ANY
            return label, mvn.full, args, kwargs, raises(TypeError, "full(): fill value must be a scalar")
        name = dt.name if dt is not None else {float: "f64", bool: "bool", int: "i64"}[kind]
        if name == "bool" and kind is not bool:
            return label, mvn.full, args, kwargs, Raises(RuntimeError, "^cannot convert .* to bool$")
        if kind is int and name not in FLOATS and not -2**63 <= fill < 2**63:
            return label, mvn.full, args, kwargs, Raises(RuntimeError, "^cannot convert")
        if kind is int and name in FLOATS and not fits_double(fill):
            return label, mvn.full, args, kwargs, Raises(RuntimeError, "^cannot convert an int of")
        if name in INTS:
            if kind is float and math.isnan(fill):
                return label, mvn.full, args, kwargs, raises(TypeError, f"cannot convert non-integral float to {name}")
            if kind is float and math.isinf(fill):
                return label, mvn.full, args, kwargs, Raises(OverflowError)
            if kind is float and fill != int(fill):
                return label, mvn.full, args, kwargs, raises(TypeError, f"cannot convert non-integral float to {name}")
            if kind is float and abs(fill) >= 2**31:
                return label, mvn.full, args, kwargs, ANY  # beyond the element type
            value = wrap(int(fill), name)
        else:
            value = fill
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            want = np.full(np_shape, value, dtype=NP[name])
    else:
        name = dt.name if dt is not None else "f64"
        want = (np.ones if fn == "ones" else np.zeros)(np_shape, dtype=NP[name])
    return f"{fn}{tuple(args)} {kwargs}", getattr(mvn, fn), args, kwargs, lambda r: same(r, want)
