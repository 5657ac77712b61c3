"""Differential fuzzing of the whole Python interface.

Each sequence draws its calls from a seeded generator: random shapes, all five
element types, hostile values and hostile arguments.  Results are compared with
NumPy (or with a small reference written here where Morvane differs from NumPy
on purpose); failures must be one of the errors listed for the call family, and
no argument may change during a failing call.  Everything runs in-process, so a
memory error in the sanitizer build aborts the run.

    (nothing set)               smoke run: fixed seeds 0-59, at most five seconds
    MORVANE_FUZZ_SECONDS=110    run sequences for up to 110 seconds, from a seed taken from the clock
    MORVANE_FUZZ_START=5000     ... or from this seed
    MORVANE_FUZZ_SEED=1234      replay one sequence (every failure names its seed)

Each family has a generator below; `run_sequence` is the driver and ERRORS the
table of errors each family may raise.
"""

import array as pyarray
import ctypes
import math
import operator
import os
import re
import time
import warnings
from fractions import Fraction

import numpy as np
import pytest

import morvane as mvn

sparse = pytest.importorskip("scipy.sparse")

DTYPES = [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool]
NP = {"f32": np.float32, "f64": np.float64, "i32": np.int32, "i64": np.int64, "bool": np.bool_}
FLOATS = ("f32", "f64")
INTS = ("i32", "i64")
STEPS = 12  # calls per sequence


# ---- expectations ---------------------------------------------------------------------------------

class Raises:
    """The call must raise exactly this (type, message pattern)."""

    def __init__(self, exc, pattern=None):
        self.exc, self.pattern = exc, pattern


ANY = None  # the call may succeed with any result or fail with an error of its family


class Either:
    """A result that passes the check, or one of the listed (type, message pattern) errors."""

    def __init__(self, check, *errors):
        self.check, self.errors = check, errors


def fail(message):
    raise AssertionError(message)


def raises(exc, message):
    return Raises(exc, "^" + re.escape(message) + "$")


INCOMPATIBLE = (TypeError, r"incompatible function arguments")
UNSUPPORTED = (TypeError, r"unsupported operand|can't multiply sequence")
CONVERT = (RuntimeError, r"^cannot convert .+ to (i32|i64|f32|f64|bool)$")
OVERFLOW = (OverflowError, r"")
HOSTILE_OBJECT = (ZeroDivisionError, r"^bad __(index|float|repr)__$")  # raised by the hostile objects below
TOO_BIG = [(ValueError, r""), (MemoryError, r"")]
DTYPE_ARG = (TypeError, r"^dtype must be one of mvn\.f32, mvn\.f64, mvn\.i32, mvn\.i64, mvn\.bool_$")
IMPORT = [
    (TypeError, r"^(expected a sequence, buffer, or morvane Array|expected list or tuple of numbers"
                r"|morvane arrays only support bool, int and float elements|unsupported buffer format"
                r"|cannot convert non-integral float to integer dtype)$"),
    (ValueError, r"^(ragged nested sequence|empty arrays are not supported yet|empty buffers are not supported yet"
                 r"|0-dimensional buffers are not supported yet)$"),
    CONVERT, OVERFLOW, DTYPE_ARG, (ValueError, r"cannot convert"),
]

# Errors each call family may raise on hostile input.
ERRORS = {
    "create": [(TypeError, r"^(shape must be an int or a sequence of ints|full\(\): fill value must be a scalar"
                           r"|arange arguments must be numbers|cannot convert non-integral float to i(32|64))$"),
               (ValueError, r"^(dimensions must be positive|Array: shape cannot be empty|arange step cannot be 0"
                            r"|Array: dimension cannot be 0)$"),
               DTYPE_ARG, CONVERT, OVERFLOW, INCOMPATIBLE, *TOO_BIG],
    "import": IMPORT,
    "elementwise": [UNSUPPORTED, (ValueError, r"^broadcast: incompatible shapes$"), CONVERT],
    "reduce": [(IndexError, r"^axis out of bounds$"), (TypeError, r"^(sum|min|max|mean): axis must be an int$"),
               INCOMPATIBLE, CONVERT],
    "index": [(TypeError, r"^(indices must be integers or slices|slice assignment is not supported yet"
                          r"|assignment value must be a scalar|slice indices must be.*)$"),
              (IndexError, r"^(index out of bounds|too many indices)$"),
              (ValueError, r"^(zero-length slices are not supported yet|slice step cannot be zero)$"), CONVERT],
    "shape": [(TypeError, r"^(shape must be an int or a sequence of ints|astype\(\) requires a dtype"
                          r"|only arrays of one element can be converted to Python scalars"
                          r"|the truth value of an array with more than one element is ambiguous)$"),
              (ValueError, r"^(dimensions must be positive|Array: shape cannot be empty|\.T requires 2-D"
                           r"|transpose\(\) requires 2-D|diagonal requires 2-D|diag requires 1-D)$"),
              DTYPE_ARG, CONVERT, INCOMPATIBLE, *TOO_BIG, (OverflowError, r""), (ValueError, r""),
              (BufferError, r"^morvane array is not Fortran-contiguous$")],
    "vector": [(TypeError, r"^dot (expected arrays|requires matching dtypes|does not support bool arrays)$"),
               (ValueError, r"^(dot requires 1-D|dot size mismatch|norm requires 1-D|norm: only p=0\(inf\),1,2)$"),
               (TypeError, r"^norm: p must be an int$"), INCOMPATIBLE, CONVERT],
    "matmul": [(TypeError, r"^mat(mul|vec) (expected arrays|requires matching dtypes|does not support bool arrays)$"),
               (ValueError, r"^(matmul requires >=2-D|matmul inner dims( mismatch)?|matmul: incompatible batch shapes"
                            r"|matvec: A must be >=2-D|matvec inner dims( \(batched\))?|dot size mismatch)$"),
               UNSUPPORTED, CONVERT],
    "linalg": [(TypeError, r"^(lu|solve|inverse|det|rank|qr|cholesky) does not support bool arrays$"),
               (TypeError, r"^(eig|svd) requires a float array \(f32 or f64\)$"),
               (TypeError, r"^solve (expected arrays|requires matching dtypes)$"),
               (ValueError, r"^(lu requires 2-D|lu requires square|solve: b size mismatch|solve: b shape mismatch"
                            r"|inverse requires square 2-D|rank requires 2-D|qr requires 2-D|qr requires m>=n"
                            r"|cholesky requires 2-D|cholesky requires square|eig_sym requires 2-D"
                            r"|eig_sym requires square|svd requires 2-D|Array: dimension cannot be 0)$"),
               (RuntimeError, r"^(solve: singular matrix|qr: rank-deficient column|cholesky: not positive-definite)$"),
               (OverflowError, r"^(solve: an entry of the solution does not fit i(32|64)|.*)$"),
               INCOMPATIBLE, CONVERT],
    "sparse": [(TypeError, r"^(csr|csc)_matrix\(\) requires a 2-D array$"),
               (TypeError, r"^(sparse matrices do not support bool entries|indices must be a list/tuple/array of ints"
                           r"|sparse @ sparse requires matching dtypes|sparse @ dense does not support bool arrays"
                           r"|sparse @ dense requires matching dtypes|sparse @ dense: dense operand must be 1-D or 2-D"
                           r"|dense @ sparse does not support bool arrays|dense @ sparse requires a 2-D dense array"
                           r"|dense @ sparse requires matching dtypes|cg_solve does not support bool arrays"
                           r"|cg_solve requires matching dtypes)$"),
               (ValueError, r"^(index arrays must be 1-D|indices must be non-negative"
                            r"|COO triplet arrays must have equal length|Array: dimension cannot be 0"
                            r"|CsrMatrix::matvec: x must have length cols|CsrMatrix::matmul: inner dims mismatch"
                            r"|cg_solve requires square|cg_solve: b size mismatch"
                            r"|cg_solve: rtol must be a positive finite number|cg_solve: maxiter must not be negative)$"),
               (IndexError, r"^Cs[rc]Matrix::(from_coo index out of bounds|at OOB)$"),
               (TypeError, r"^Cs[rc]Matrix\.(from_coo: (rows|cols) must be an int from 0 to 2\*\*64 - 1"
                           r"|at: [ij] must be an int)$"),
               (TypeError, r"^cg_solve: maxiter must be an int$"),
               UNSUPPORTED, INCOMPATIBLE, *IMPORT, *TOO_BIG],
}


# ---- values -----------------------------------------------------------------------------------------

class BadIndex:
    def __index__(self):
        raise ZeroDivisionError("bad __index__")


class BadFloat(float):
    def __float__(self):
        raise ZeroDivisionError("bad __float__")


class BadRepr(int):
    strict = False  # raises only while Morvane runs: error messages must not call it

    def __repr__(self):
        if BadRepr.strict:
            raise ZeroDivisionError("bad __repr__")
        return "BadRepr()"


HOSTILE = [math.nan, math.inf, -math.inf, -0.0, 0.0, 2**63, -2**63 - 1, 2**64, 10**400, -2**1024, True, False,
           "x", None, [1], [[1, 2], [3]], BadIndex(), BadFloat(1.5), BadRepr(3), np.float32(1.5), np.int64(3),
           np.float64(2.5), np.bool_(True), 1j, b"ab", object(), 5e-324, 1.7976931348623157e308, 0.5, -7]

INT_LIMITS = {"i32": (-2**31, 2**31 - 1), "i64": (-2**63, 2**63 - 1)}


def random_values(rng, name, shape, tame=False):
    """A NumPy array of the element type with random, sometimes extreme, values."""
    n = int(np.prod(shape))
    if name == "bool":
        return rng.random(n).reshape(shape) < 0.5
    if name in FLOATS:
        if tame:  # a few decimals, so that sums and products stay close to exact
            v = np.round(rng.standard_normal(n) * 8, rng.integers(0, 3))
        else:
            v = rng.standard_normal(n) * 10.0 ** rng.integers(-3, 4)
        if not tame:
            specials = [math.nan, math.inf, -math.inf, -0.0, 0.0, 1e308, 5e-324, 3.5e38]
            for i in rng.choice(n, size=rng.integers(0, 2 + n // 4), replace=True):
                v[i] = specials[rng.integers(len(specials))]
        with np.errstate(over="ignore"):
            return v.astype(NP[name]).reshape(shape)
    lo, hi = INT_LIMITS[name]
    v = rng.integers(-9, 10, n)
    if not tame:
        v = v.astype(object)
        for i in rng.choice(n, size=rng.integers(0, 2 + n // 4), replace=True):
            v[i] = [lo, hi, lo + 1, hi - 1, -1, 2**20][rng.integers(6)]
    return np.array(v.tolist(), dtype=NP[name]).reshape(shape)


def read_only(v):
    v = v.copy()
    v.setflags(write=False)
    return v


def random_shape(rng, ndim=None, top=4):
    ndim = ndim or int(rng.integers(1, 5))
    return tuple(int(rng.integers(1, top + 1)) for _ in range(ndim))


def make(v):
    a = mvn.array(np.ascontiguousarray(v))
    assert a.dtype.name == dtype_name(v.dtype)
    return a


def dtype_name(d):
    return {np.dtype(t): k for k, t in NP.items()}[np.dtype(d)]


def npy(a):
    return np.array(np.asarray(a))


def same(got, want):
    """Equal element type, shape and values, bit for bit (any NaN matches any NaN)."""
    got, want = npy(got), np.asarray(want)
    assert got.dtype == want.dtype, (got.dtype, want.dtype)
    assert got.shape == want.shape, (got.shape, want.shape)
    if got.dtype.kind == "f":
        both_nan = np.isnan(got) & np.isnan(want)
        assert np.array_equal(np.where(both_nan, 0, got).view(f"u{got.itemsize}"),
                              np.where(both_nan, 0, want).astype(got.dtype).view(f"u{got.itemsize}")), (got, want)
    else:
        assert np.array_equal(got, want), (got, want)


def same_values(got, want):
    """Equal shape and equal values, whatever the element types (NaN equals NaN)."""
    want = np.asarray(want)
    got = npy(got)
    assert got.shape == want.shape, (got.shape, want.shape)
    with np.errstate(invalid="ignore"):  # comparing NaN with NaN is the point here
        assert np.array_equal(got.astype(object), want.astype(object)) or \
            np.array_equal(got, want, equal_nan=got.dtype.kind == "f"), (got, want)


def same_scalar(got, want):
    assert type(got) is type(want), (got, want)
    if isinstance(want, float):
        both_nan = math.isnan(got) and math.isnan(want)
        assert both_nan or (got == want and math.copysign(1, got) == math.copysign(1, want)), (got, want)
    else:
        assert got == want, (got, want)


def close(got, want, rtol, atol=0.0):
    got = npy(got)
    assert got.shape == np.shape(want), (got.shape, np.shape(want))
    np.testing.assert_allclose(got, want, rtol=rtol, atol=atol)


def fits_double(x):
    try:
        float(x)
    except OverflowError:
        return False
    return True


def wrap(v, name):
    bits = 32 if name == "i32" else 64
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


# ---- snapshots --------------------------------------------------------------------------------------

def snapshot(obj, depth=0):
    """Something equal before and after a call exactly when obj was not changed."""
    if isinstance(obj, mvn.Array):
        return ("Array", obj.dtype.name, obj.shape, bytes(memoryview(obj)))
    if isinstance(obj, (mvn.CsrMatrix, mvn.CscMatrix)):
        return (type(obj).__name__, obj.dtype.name, obj.shape, obj.nnz, repr(obj), bytes(memoryview(obj.to_dense())))
    if isinstance(obj, np.ndarray):
        return ("ndarray", obj.dtype.str, obj.shape, obj.tobytes())
    if isinstance(obj, (bytearray, memoryview)):
        return (type(obj).__name__, bytes(obj))
    if isinstance(obj, pyarray.array):
        return ("array.array", obj.typecode, obj.tobytes())
    if isinstance(obj, (list, tuple)) and depth < 50:
        return (type(obj).__name__, id(obj), [snapshot(x, depth + 1) for x in obj])
    if type(obj) is float:
        return ("float", obj.hex())
    return ("obj", id(obj))


# ---- generators: each returns (label, call, args, expectation) --------------------------------------

def pick_array(rng, pool, names=None, tame=False, shape=None):
    names = names or list(NP)
    if pool and shape is None and not tame and rng.random() < 0.4:
        cands = [a for a in pool if a.dtype.name in names]
        if cands:
            a = pick(rng, cands)
            return a, npy(a)
    name = pick(rng, names)
    v = random_values(rng, name, shape or random_shape(rng), tame)
    return make(v), v


def pick(rng, choices):
    return choices[int(rng.integers(len(choices)))]


# Spellings of each element type that every dtype argument takes besides the DType itself.
DTYPE_SPELLINGS = {"f32": ["f32", "float32", np.float32, np.dtype("float32")],
                   "f64": ["f64", "float64", np.float64, np.dtype("float64"), float],
                   "i32": ["i32", "int32", np.int32, np.dtype("int32")],
                   "i64": ["i64", "int64", np.int64, np.dtype("int64"), int],
                   "bool": ["bool", np.bool_, np.dtype("bool"), bool]}


def spell(rng, dt):
    """The DType itself, or another spelling of it."""
    return dt if rng.random() < 0.5 else pick(rng, DTYPE_SPELLINGS[dt.name])


def as_python(x):
    """The Python scalar that a NumPy scalar argument acts as; other values as they are."""
    return x.item() if isinstance(x, np.generic) else x


def numpy_int(rng, x):
    """x as one of NumPy's integer scalars that can hold it, else as it is."""
    kinds = [t for t in (np.int64, np.int32, np.uint64) if np.iinfo(t).min <= x <= np.iinfo(t).max]
    return pick(rng, kinds)(x) if kinds else x


def hostile(rng):
    return pick(rng, HOSTILE)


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


def nested_leaves(rng, n):
    kind = int(rng.integers(4))
    if kind == 0:
        return [bool(rng.random() < 0.5) for _ in range(n)]
    if kind == 1:
        return [int(rng.integers(-50, 50)) for _ in range(n)]
    if kind == 2:
        return [float(rng.integers(-50, 50)) / 4 for _ in range(n)]
    return [pick(rng, [True, 3, 2.5, -0.0, 2**40]) for _ in range(n)]


def convert_leaf(x, name):
    """A nested-sequence leaf converted to the element type, or the exception it raises."""
    if name == "bool":
        return x if type(x) is bool else RuntimeError
    if name in INTS:
        if type(x) is float:
            if x != int(x):
                return TypeError
            x = int(x)
        return wrap(int(x), name)
    return float(x)


def gen_import(rng, pool):
    dt = pick(rng, DTYPES) if rng.random() < 0.5 else None
    kwargs = {} if dt is None else {"dtype": spell(rng, dt)}
    r = rng.random()
    fn = mvn.array if rng.random() < 0.8 else mvn.asarray
    if r < 0.4:  # nested lists
        shape = random_shape(rng, top=3)
        leaves = nested_leaves(rng, int(np.prod(shape)))
        data = np.array(leaves, dtype=object).reshape(shape).tolist()
        if rng.random() < 0.5:
            data = tuple(data)
        kinds = {type(x) for x in leaves}
        name = dt.name if dt else ("f64" if float in kinds else "i64" if int in kinds else "bool")
        conv = [convert_leaf(x, name) for x in leaves]
        bad = [c for c in conv if isinstance(c, type)]
        if bad:
            msg = {TypeError: "^cannot convert non-integral float to integer dtype$",
                   RuntimeError: "^cannot convert .* to bool$"}[bad[0]]
            return f"{fn.__name__}(nested {data!r}) {kwargs}", fn, [data], kwargs, Raises(bad[0], msg)
        want = np.array(conv, dtype=NP[name]).reshape(shape)
        return f"{fn.__name__}({data!r}) {kwargs}", fn, [data], kwargs, lambda a: same(a, want)
    if r < 0.6:  # NumPy buffers, some of them strided or of formats Morvane does not read
        src = random_values(rng, pick(rng, ["f32", "f64", "i32", "i64", "bool"]), random_shape(rng, top=3))
        cast = pick(rng, ["=", "<i2", "<u1", "<u2", "<u4", "<u8", ">f8", "<f2", "<i8", "<c16", "<f16"])
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if cast != "=":
                src = np.abs(src).astype(cast) if cast[1] == "u" else src.astype(cast)
        if rng.random() < 0.5:  # not C-contiguous, or read-only: imported by an element-wise copy
            src = pick(rng, [lambda s: s[..., ::2], lambda s: s.T, lambda s: s[::-1], np.asfortranarray,
                             lambda s: np.broadcast_to(s[:1], (3,) + s.shape[1:]), read_only])(src)

        def check(r):
            assert not np.shares_memory(np.asarray(r), src), "the import shares memory with its source"
            if dt is None and src.dtype.kind != "c":
                same_values(r, src)
        if dt is None and cast in ("<c16", "<f16", ">f8"):
            exp = raises(TypeError, "unsupported buffer format")
        elif dt is None:
            exp = Either(check, OVERFLOW) if cast == "<u8" else check
        else:
            exp = Either(check, *IMPORT)
        return f"{fn.__name__}(ndarray {src.dtype.str} {src.shape} strides={src.strides}) {kwargs}", fn, [src], kwargs, exp
    if r < 0.7:  # memoryviews and array.array of odd formats
        raw = bytes(int(x) for x in rng.integers(0, 256, 16))
        fmt = pick(rng, ["B", "b", "c", "h", "H", "i", "I", "l", "L", "q", "Q", "f", "d", "e", "?", "n", "N"])
        try:
            src = memoryview(raw).cast(fmt)
        except (TypeError, ValueError):
            src = memoryview(raw)
        if fmt in "bBhHiIlLqQfd" and rng.random() < 0.3:
            src = pyarray.array(fmt, src.tolist())
        elif rng.random() < 0.3 and len(src) >= 2 and len(src) % 2 == 0 and fmt != "c":
            src = src.cast("B").cast(fmt, shape=[2, len(src) // 2])
        elif rng.random() < 0.15:
            src = src[::2]  # not contiguous
        if isinstance(src, pyarray.array):
            return f"{fn.__name__}(array.array {fmt!r}) {kwargs}", fn, [src], kwargs, \
                ANY if dt is not None else Either(lambda r: same_values(r, src.tolist()), *IMPORT)
        # "n" (ssize_t) reads as i32, keeping the low 32 bits of each element
        exp = ANY if dt is not None or fmt == "n" else Either(lambda r: same_values(r, src.tolist()), *IMPORT)
        return f"{fn.__name__}(memoryview {src.format} {src.shape} {src.strides}) {kwargs}", fn, [src], kwargs, exp
    if r < 0.8:  # an existing array
        a, v = pick_array(rng, pool)
        if fn is mvn.asarray and (dt is None or dt == a.dtype):
            return f"asarray(Array) {kwargs}", fn, [a], kwargs, lambda res: res is a or fail("not the same object")
        name = dt.name if dt else a.dtype.name
        with np.errstate(all="ignore"):
            want = v.astype(NP[name])
        finite_or_bool = name in FLOATS or name == "bool" or v.dtype.kind != "f"

        def check(res):
            assert res is not a and res.dtype.name == name and res.shape == v.shape
            if finite_or_bool:
                same(res, want)
        return f"{fn.__name__}(Array {a.dtype.name} {a.shape}) {kwargs}", fn, [a], kwargs, check
    # hostile data
    data = pick(rng, [hostile(rng), [hostile(rng), 1], [[1.0, 2.0], 3.0], [[1], [[2]]], [], [[], []], range(3),
            "abc", {1: 2}, iter([1]), [1, [2, 3]], ([1, 2], (3, 4)), [mvn.ones(2), mvn.ones(2)],
            [np.ones(2), np.ones(2)], [[1.0, BadFloat(2.0)]], [1, BadRepr(2)], [[2**63]], [np.float64(1.0), 2]
            ])
    if rng.random() < 0.2:
        kwargs = {"dtype": hostile(rng)}
    return f"{fn.__name__}({data!r}) {kwargs}", fn, [data], kwargs, ANY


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
    other = list(shape[int(rng.integers(len(shape))):])
    for i in range(len(other)):
        if rng.random() < 0.3:
            other[i] = 1
    if rng.random() < 0.15:  # a mismatch
        other[-1] = other[-1] + 1
    return (shape, tuple(other)) if rng.random() < 0.5 else (tuple(other), shape)


def gen_elementwise(rng, pool):
    if rng.random() < 0.1:
        a, v = pick_array(rng, pool)
        want = -(v.astype(np.int32)) if v.dtype == np.bool_ else (np.negative(v) if v.dtype.kind == "f" else
                                                                  (v.astype(object) * -1))
        if v.dtype.kind == "i":
            want = np.array([wrap(int(x), dtype_name(v.dtype)) for x in want.ravel()], dtype=v.dtype).reshape(v.shape)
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
    with np.errstate(all="ignore"):
        return np.add.accumulate(m, axis=0, dtype=acc)[-1] + acc(0)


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
        if method == "sum":
            s = in_order_sum(flat, acc)
            want = float(np.float32(s)) if name == "f32" else s.item()
        elif method == "mean":
            want = float(in_order_sum(flat, acc)) / flat.size
        else:
            want = strict_scan(flat[:, None], method == "min")[0].item()
            if name == "f32":
                want = float(want)
        return f"{method}() of {name}{v.shape}", getattr(a, method), [], {}, lambda res: same_scalar(res, want)
    if r < 0.85:
        axis = int(rng.integers(-v.ndim, v.ndim))
        if rng.random() < 0.2:
            axis = numpy_int(rng, axis)
        m = np.moveaxis(v, axis, 0)
        if method in ("min", "max"):
            want = strict_scan(m, method == "min")
        elif name == "bool":
            want = np.any(m, axis=0) if method == "sum" else m.sum(axis=0, dtype=np.float64) / m.shape[0]
        else:
            s = in_order_sum(m, acc)
            want = s.astype(np.float64) / m.shape[0] if method == "mean" else s.astype(v.dtype)
        want = np.asarray(want).reshape(want.shape or (1,))
        kwargs = {"axis": axis} if rng.random() < 0.5 else {}
        args = [] if kwargs else [axis]
        return f"{method}({axis}) of {name}{v.shape}", getattr(a, method), args, kwargs, lambda res: same(res, want)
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


def random_key(rng, shape):
    comps = []
    for n in shape[:int(rng.integers(0, len(shape) + 2))]:
        r = rng.random()
        if r < 0.45:
            comps.append(int(rng.integers(-n - 1, n + 1)))
        elif r < 0.85:
            def bound():
                return None if rng.random() < 0.3 else int(rng.choice([-2**70, -n - 2, -1, 0, 1, n, 2**63 - 1, 2**70])) \
                    if rng.random() < 0.3 else int(rng.integers(-n, n + 1))
            step = None if rng.random() < 0.3 else int(rng.choice([-2**63, -2**62, -3, -1, 1, 2, 2**62, 2**63 - 1, 2**70, 0]))
            comps.append(slice(bound(), bound(), step))
        else:
            comps.append(pick(rng, [True, 1.0, None, Ellipsis, [0], 2**64, -2**63 - 1, "0", slice("a", None), np.int64(0),
                          BadIndex(), slice(BadIndex(), None), slice(None, None, BadIndex()), BadRepr(1)]))
    if len(comps) == 1 and rng.random() < 0.5:
        return comps[0]
    return tuple(comps)


def reference_index(shape, key, assign):
    """The selection (a NumPy key) or the exception (type, message) that indexing raises."""
    comps = key if isinstance(key, tuple) else (key,)
    for c in comps:
        if type(c) is slice:
            try:
                c.indices(1)
            except (TypeError, ValueError, ZeroDivisionError) as e:
                return type(e), None
        elif isinstance(c, (int, np.integer)):
            if not -2**63 <= int(c) < 2**63:
                return RuntimeError, f"cannot convert {int(c)} to i64"
        elif isinstance(c, BadIndex):
            return ZeroDivisionError, "bad __index__"
        else:
            return TypeError, "indices must be integers or slices"
    if len(comps) > len(shape):
        return IndexError, "too many indices"
    comps = comps + (slice(None),) * (len(shape) - len(comps))
    if assign and any(type(c) is slice for c in comps):
        return TypeError, "slice assignment is not supported yet"
    np_key = []
    for c, n in zip(comps, shape):
        if type(c) is slice:
            if assign is None and len(range(*c.indices(n))) == 0:
                return ValueError, "zero-length slices are not supported yet"
            np_key.append(c)
        else:
            if not -n <= c < n and not assign:
                return IndexError, "index out of bounds"
            np_key.append(int(c))
    return tuple(np_key)


def cannot_convert(x, name):
    """The conversion error for a Python int or float that the element type cannot take."""
    if isinstance(x, int) and not isinstance(x, bool):
        text = f"({int(x)}|an int of {int(x).bit_length()} bits)"
    else:
        text = re.escape((int.__repr__ if isinstance(x, int) else float.__repr__)(x))
    return Raises(RuntimeError, f"^cannot convert {text} to {name}$")


def scalar_for(x, name):
    """A Python scalar stored into an element of the type; Raises for a refusal, None when unsettled."""
    x = as_python(x)
    if isinstance(x, BadIndex):
        return raises(ZeroDivisionError, "bad __index__")
    kind = type(x)
    if kind is not bool and not isinstance(x, (int, float)):
        return raises(TypeError, "assignment value must be a scalar")
    if kind not in (bool, int, float):
        return None  # subclasses: their own conversion methods decide
    if name == "bool":
        return x if kind is bool else cannot_convert(x, name)
    if isinstance(x, float):
        return cannot_convert(x, name) if name in INTS else x
    x = int(x)
    if name in INTS:
        return wrap(x, name) if -2**63 <= x < 2**63 else cannot_convert(x, name)
    return float(x) if fits_double(x) else cannot_convert(x, name)


def gen_index(rng, pool):
    a, v = pick_array(rng, pool)
    key = random_key(rng, v.shape)
    assign = rng.random() < 0.35
    if assign:
        # no integer key component that must be padded: otherwise padding counts as a slice
        ref = reference_index(v.shape, key, True)
        value = pick(rng, [1.5, -3, True, False, 2**40 + 3, -0.0, math.nan, 7]) if rng.random() < 0.7 else hostile(rng)
        label = f"a[{key!r}] = {value!r} on {a.dtype.name}{v.shape}"

        def setitem(arr, k, x):
            arr[k] = x
        if isinstance(ref, tuple) and ref and isinstance(ref[0], type):
            return label, setitem, [a, key, value], {}, raises(*ref) if ref[1] else Raises(ref[0])
        stored = scalar_for(value, a.dtype.name)
        if isinstance(stored, Raises) and stored.exc is TypeError:
            return label, setitem, [a, key, value], {}, stored
        if any(not -n <= int(c) < n for c, n in zip(ref, v.shape)):
            return label, setitem, [a, key, value], {}, raises(IndexError, "index out of bounds")
        if stored is None or isinstance(stored, Raises):
            return label, setitem, [a, key, value], {}, stored or ANY
        want = v.copy()
        with np.errstate(all="ignore"):
            want[ref] = stored
        return label, setitem, [a, key, value], {}, lambda _: same(a, want)
    ref = reference_index(v.shape, key, None)
    label = f"a[{key!r}] on {a.dtype.name}{v.shape}"
    if isinstance(ref, tuple) and ref and isinstance(ref[0], type):
        return label, operator.getitem, [a, key], {}, raises(*ref) if ref[1] else Raises(ref[0])
    want = v[ref]
    if want.ndim == 0:
        want = want.item()
        return label, operator.getitem, [a, key], {}, lambda r: same_scalar(r, float(want) if a.dtype.name == "f32" else want)
    return label, operator.getitem, [a, key], {}, lambda r: same(r, np.ascontiguousarray(want))


def gen_shape(rng, pool):
    a, v = pick_array(rng, pool)
    what = pick(rng, ["reshape", "astype", "copy", "T", "transpose", "diagonal", "diag", "tolist", "repr", "iter", "len",
            "bool", "int", "float", "memoryview", "numpy", "props", "buffer"])
    label = f"{what} of {a.dtype.name}{v.shape}"
    if what == "reshape":
        if rng.random() < 0.75:
            shape = random_shape(rng)
            flat = v.reshape(-1)
            n = int(np.prod(shape))
            want = np.concatenate([flat[:n], np.zeros(max(0, n - flat.size), v.dtype)]).reshape(shape)
            arg = shape if rng.random() < 0.7 else (list(shape) if len(shape) > 1 else shape[0])
            return label + f"({arg!r})", a.reshape, [arg], {}, lambda r: same(r, want)
        arg = pick(rng, [hostile(rng), (2**32, 2**32), (2, -3), (), "2", (2.0,), (2**63,), None])
        return label + f"({arg!r})", a.reshape, [arg], {}, ANY
    if what == "astype":
        if rng.random() < 0.8:
            dt = pick(rng, DTYPES)
            with np.errstate(all="ignore"):
                want = v.astype(NP[dt.name])
            if dt.name in INTS and v.dtype.kind == "f":  # out-of-range floats have no settled result
                ok = np.isfinite(v) & (np.abs(v) < 2.0 ** (31 if dt.name == "i32" else 63))
                return label + f"({dt})", a.astype, [spell(rng, dt)], {}, lambda r: same(npy(r)[ok], want[ok])
            return label + f"({dt})", a.astype, [spell(rng, dt)], {}, lambda r: same(r, want)
        return label, a.astype, [hostile(rng)], {}, ANY
    if what == "copy":
        return label, a.copy, [], {}, lambda r: (r is not a or fail("same object")) and same(r, v)
    if what in ("T", "transpose"):
        call = (lambda x: x.T) if what == "T" else (lambda x: x.transpose())
        if v.ndim != 2:
            return label, call, [a], {}, raises(ValueError, ".T requires 2-D" if what == "T" else "transpose() requires 2-D")
        return label, call, [a], {}, lambda r: same(r, np.ascontiguousarray(v.T))
    if what == "diagonal":
        arg = a if rng.random() < 0.9 else v.tolist()
        if arg is not a:
            return label + " (list)", mvn.diagonal, [arg], {}, Raises(*INCOMPATIBLE)
        if v.ndim != 2:
            return label, mvn.diagonal, [a], {}, raises(ValueError, "diagonal requires 2-D")
        return label, mvn.diagonal, [a], {}, lambda r: same(r, np.diagonal(v).copy())
    if what == "diag":
        if v.ndim != 1:
            return label, mvn.diag, [a], {}, raises(ValueError, "diag requires 1-D")
        return label, mvn.diag, [a], {}, lambda r: same(r, np.diag(v))
    if what == "tolist":
        return label, a.tolist, [], {}, lambda r: same(np.array(r, dtype=v.dtype), v)
    if what == "repr":
        return label, repr, [a], {}, lambda r: r == f"array({v.tolist()!r}, dtype={a.dtype.name})" or fail(r)
    if what == "iter":
        return label, list, [a], {}, lambda r: same(np.array(r, dtype=v.dtype), v.reshape(-1))
    if what == "len":
        return label, len, [a], {}, lambda r: r == v.shape[0] or fail(r)
    if what in ("bool", "int", "float"):
        fn = {"bool": bool, "int": int, "float": float}[what]
        if v.size != 1:
            return label, fn, [a], {}, Raises(TypeError)
        x = v.reshape(-1)[0].item()
        try:
            want = fn(x)
        except (ValueError, OverflowError) as e:
            return label, fn, [a], {}, raises(type(e), str(e))
        return label, fn, [a], {}, lambda r: same_scalar(r, want)
    if what == "memoryview":
        return label, lambda x: memoryview(x).tolist(), [a], {}, lambda r: r == v.tolist() or same(np.array(r, v.dtype), v)
    if what == "buffer":
        flags = 0  # PyBUF_WRITABLE, _FORMAT, _ND, _STRIDES, _C_CONTIGUOUS, _F_CONTIGUOUS, _ANY_CONTIGUOUS
        for f in (0x1, 0x4, 0x8, 0x18, 0x38, 0x58, 0x98):
            flags |= f if rng.random() < 0.3 else 0
        row = tuple(int(np.prod(v.shape[k + 1:])) for k in range(v.ndim))
        col = tuple(int(np.prod(v.shape[:k])) for k in range(v.ndim))
        label += f" (flags {flags:#x})"
        if flags & 0x58 == 0x58 and row != col:
            return label, get_buffer, [a, flags], {}, raises(BufferError, "morvane array is not Fortran-contiguous")

        def check_view(view):
            fmt = {"f32": "f", "f64": "d", "i32": "i", "i64": "q", "bool": "?"}[a.dtype.name]
            assert view["len"] == v.nbytes and view["itemsize"] == v.itemsize and view["format"] == fmt, view
            if flags & 0x8:
                assert view["ndim"] == v.ndim and view["shape"] == v.shape, view
            if flags & 0x18:
                assert view["strides"] == tuple(x * v.itemsize for x in row), view
            elif v.ndim == 1:
                assert view["ndim"] == 1 and view["shape"] == v.shape, view
        return label, get_buffer, [a, flags], {}, check_view
    if what == "props":
        other = pick(rng, [pick(rng, DTYPES), hostile(rng)])

        def check_props(_):
            strides = tuple(int(np.prod(v.shape[k + 1:])) for k in range(v.ndim))
            assert (a.shape, a.ndim, a.size, a.strides, a.layout) == (v.shape, v.ndim, v.size, strides, "row-major")
            d = a.dtype
            assert d is getattr(mvn, d.name) and a.itemsize == v.itemsize and repr(d) == f"dtype('{d.name}')"
            assert hash(d) == {"f32": 16, "f64": 17, "i32": 3, "i64": 4, "bool": 28}[d.name]
            assert (d == other) is (d is other) and (d != other) is (d is not other)
        return label + f" (against {other!r})", lambda: None, [], {}, check_props
    return label, np.array, [a], {}, lambda r: same(r, v)


class PyBuffer(ctypes.Structure):
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.py_object), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
                ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.c_void_p),
                ("internal", ctypes.c_void_p)]


def get_buffer(obj, flags):
    """Requests a buffer with the given flags through the C API; returns what the view held."""
    get, release = ctypes.pythonapi.PyObject_GetBuffer, ctypes.pythonapi.PyBuffer_Release
    get.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
    release.argtypes = [ctypes.POINTER(PyBuffer)]
    view = PyBuffer()
    get(obj, ctypes.byref(view), flags)  # ctypes raises the pending error
    try:
        return {"len": view.len, "itemsize": view.itemsize, "ndim": view.ndim, "format": view.format.decode(),
                "shape": tuple(view.shape[k] for k in range(view.ndim)) if view.shape else None,
                "strides": tuple(view.strides[k] for k in range(view.ndim)) if view.strides else None}
    finally:
        release(ctypes.byref(view))


def sequential_dot(x, y, name):
    if name in INTS:
        return wrap(sum(int(p) * int(q) for p, q in zip(x, y)), name)
    t = NP[name]
    acc = t(0)
    with np.errstate(all="ignore"):
        for p, q in zip(x, y):
            acc = t(acc + t(p * q))
    return float(acc)


def gen_vector(rng, pool):
    if rng.random() < 0.5:
        n = int(rng.integers(1, 7))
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


def gen_matmul(rng, pool):
    m, k, n = (int(rng.integers(1, 6)) for _ in range(3))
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


def exact_solve(a, b):
    n = a.shape[0]
    b2 = b.reshape(n, -1)
    rows = [[Fraction(int(x)) for x in a[i]] + [Fraction(int(x)) for x in b2[i]] for i in range(n)]
    for c in range(n):
        p = next((i for i in range(c, n) if rows[i][c] != 0), None)
        if p is None:
            return None
        rows[c], rows[p] = rows[p], rows[c]
        for i in range(n):
            if i != c and rows[i][c] != 0:
                f = rows[i][c] / rows[c][c]
                rows[i] = [x - f * y for x, y in zip(rows[i], rows[c])]
    return np.array([[int(r[j] / r[i]) for j in range(n, len(r))] for i, r in enumerate(rows)], dtype=object)


def exact_det(a):
    n = a.shape[0]
    rows = [[Fraction(int(x)) for x in a[i]] for i in range(n)]
    det = Fraction(1)
    for c in range(n):
        p = next((i for i in range(c, n) if rows[i][c] != 0), None)
        if p is None:
            return 0
        if p != c:
            rows[c], rows[p] = rows[p], rows[c]
            det = -det
        det *= rows[c][c]
        for i in range(c + 1, n):
            f = rows[i][c] / rows[c][c]
            rows[i] = [x - f * y for x, y in zip(rows[i], rows[c])]
    return int(det)


def gen_linalg(rng, pool):
    fn = pick(rng, ["lu", "solve", "inv", "det", "rank", "qr", "cholesky", "eig", "svd"])
    name = pick(rng, ["f32", "f64", "f64", "i32", "i64", "bool"])
    n = int(rng.integers(1, 6))
    shape = (n, n) if rng.random() < 0.8 else random_shape(rng, top=5)
    if fn in ("qr", "svd") and rng.random() < 0.7:
        shape = (n + int(rng.integers(0, 3)), n)
    n = shape[0]
    kind = int(rng.integers(4))  # 0 well-conditioned, 1 symmetric positive definite, 2 singular, 3 hostile values
    base = random_values(rng, "f64", shape, tame=True)
    if kind in (0, 1) and len(shape) == 2 and shape[0] == shape[1]:
        base = base @ base.T + 4 * n * np.eye(n) if kind == 1 else base + 30 * np.eye(n)
    elif kind == 2 and len(shape) == 2 and shape[0] > 1:
        base[-1] = base[0]
    if kind == 3:
        v = random_values(rng, name, shape)
    else:
        v = (base if name in FLOATS else np.round(base)).astype(NP[name])
    a = make(v)
    label = f"{fn} {name}{shape} kind={kind}"
    f64 = v.astype(np.float64)
    square = v.ndim == 2 and v.shape[0] == v.shape[1]
    tame = kind != 3 and name in FLOATS
    tol = 2e-3 if name == "f32" else 1e-8
    if fn == "solve":
        bshape = [(shape[0],), (shape[0], int(rng.integers(1, 3))), random_shape(rng)][int(rng.choice(3, p=[.6, .3, .1]))]
        bname = name if rng.random() < 0.9 else pick(rng, ["f64", "i64", "bool"])
        bv = random_values(rng, bname, bshape, tame=True)
        b = make(bv) if rng.random() < 0.95 else bv.tolist()
        args = [a, b]
        if isinstance(b, list):
            return label, mvn.solve, args, {}, raises(TypeError, "solve expected arrays")
        if bname != name:
            return label, mvn.solve, args, {}, raises(TypeError, "solve requires matching dtypes")
        if name == "bool":
            return label, mvn.solve, args, {}, raises(TypeError, "solve does not support bool arrays")
        if v.ndim != 2:
            return label, mvn.solve, args, {}, raises(ValueError, "lu requires 2-D")
        if not square:
            return label, mvn.solve, args, {}, raises(ValueError, "lu requires square")
        if bv.ndim == 1 and bv.size != n:
            return label, mvn.solve, args, {}, raises(ValueError, "solve: b size mismatch")
        if bv.ndim != 1 and (bv.ndim != 2 or bv.shape[0] != n):
            return label, mvn.solve, args, {}, raises(ValueError, "solve: b shape mismatch")
        if name in INTS:
            want = exact_solve(v, bv)
            if want is None:
                return label, mvn.solve, args, {}, raises(RuntimeError, "solve: singular matrix")
            lo, hi = INT_LIMITS[name]
            if any(not lo <= x <= hi for x in want.ravel()):
                return label, mvn.solve, args, {}, Raises(OverflowError)
            return label, mvn.solve, args, {}, Either(lambda r: same(r, want.astype(NP[name]).reshape(bv.shape)), OVERFLOW)
        if kind in (0, 1):
            want = np.linalg.solve(f64, bv.astype(np.float64))
            return label, mvn.solve, args, {}, lambda r: close(r, want, tol, tol)
        return label, mvn.solve, args, {}, ANY
    args = [a]
    func = getattr(mvn, fn)
    if name == "bool":
        msg = {"inv": "inverse does not support bool arrays", "eig": "eig requires a float array (f32 or f64)",
               "svd": "svd requires a float array (f32 or f64)"}.get(fn, f"{fn} does not support bool arrays")
        return label, func, args, {}, raises(TypeError, msg)
    if fn in ("eig", "svd") and name in INTS:
        return label, func, args, {}, raises(TypeError, f"{fn} requires a float array (f32 or f64)")
    if fn == "inv":
        if not square:
            return label, func, args, {}, raises(ValueError, "inverse requires square 2-D")
        if name in INTS:
            want = exact_solve(v, np.eye(n, dtype=np.int64))
            if want is None:
                return label, func, args, {}, raises(RuntimeError, "solve: singular matrix")
            lo, hi = INT_LIMITS[name]
            if any(not lo <= x <= hi for x in want.ravel()):
                return label, func, args, {}, Raises(OverflowError)
            return label, func, args, {}, Either(lambda r: same(r, want.astype(NP[name])), OVERFLOW)
        if kind in (0, 1):
            want = np.linalg.inv(f64)
            return label, func, args, {}, lambda r: close(r, want, tol, tol)
        return label, func, args, {}, ANY
    if fn in ("lu", "det", "rank"):
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "rank requires 2-D" if fn == "rank" else "lu requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "lu requires square")
        if fn == "det":
            if name in INTS:
                want = exact_det(v)
                return label, func, args, {}, Either(lambda r: same_scalar(r, want), OVERFLOW)
            if kind in (0, 1):
                want = float(np.linalg.det(f64))
                return label, func, args, {}, \
                    lambda r: (type(r) is float and math.isclose(r, want, rel_tol=tol * 10)) or fail(f"{r} != {want}")
            return label, func, args, {}, lambda r: type(r) is float or fail(type(r))
        if fn == "rank":
            if kind in (0, 1):
                return label, func, args, {}, lambda r: r == n or fail(r)
            return label, func, args, {}, Either(lambda r: (type(r) is int and 0 <= r <= n) or fail(r), OVERFLOW)

        def check_lu(r):
            L, U, perm = r
            assert L.dtype == a.dtype and U.dtype == a.dtype and perm.dtype is mvn.i64
            assert L.shape == U.shape == (n, n) and perm.shape == (n,)
            assert sorted(perm.tolist()) == list(range(n))
            if tame:
                close(npy(L).astype(np.float64) @ npy(U).astype(np.float64), f64[perm.tolist()], tol, tol * 10 * np.abs(f64).max())
        return label, func, args, {}, check_lu
    if fn == "qr":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "qr requires 2-D")
        if v.shape[0] < v.shape[1]:
            return label, func, args, {}, raises(ValueError, "qr requires m>=n")

        def check_qr(r):
            Q, R = r
            assert Q.dtype == a.dtype and R.dtype == a.dtype and Q.shape == v.shape and R.shape == (v.shape[1],) * 2
            if tame:
                q, rr = npy(Q).astype(np.float64), npy(R).astype(np.float64)
                close(q @ rr, f64, tol * 10, tol * 10 * np.abs(f64).max())
                assert np.all(np.tril(rr, -1) == 0) and np.all(np.diag(rr) > 0)
        return label, func, args, {}, Either(check_qr, (RuntimeError, r"^qr: rank-deficient column$"))
    if fn == "cholesky":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "cholesky requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "cholesky requires square")
        if kind == 1 and name in FLOATS:
            want = np.linalg.cholesky(f64)
            return label, func, args, {}, lambda r: close(r, want, tol, tol)
        return label, func, args, {}, ANY
    if fn == "eig":
        if v.ndim != 2:
            return label, func, args, {}, raises(ValueError, "eig_sym requires 2-D")
        if not square:
            return label, func, args, {}, raises(ValueError, "eig_sym requires square")
        if kind == 1:
            want = np.linalg.eigvalsh(f64)[::-1]

            def check_eig(r):
                values, vectors = r
                assert values.dtype is mvn.f64 and vectors.dtype is mvn.f64 and vectors.shape == (n, n)
                close(values, want, 1e-8, 1e-8 * want[0])
            return label, func, args, {}, check_eig
        return label, func, args, {}, ANY
    # svd
    if v.ndim != 2:
        return label, func, args, {}, raises(ValueError, "svd requires 2-D")
    if kind in (0, 1) and tame:
        want = np.linalg.svd(f64, compute_uv=False)

        def check_svd(r):
            U, S, Vt = r
            s = npy(S)
            close(s, want[:s.size], 1e-8, 1e-8 * want[0])
            close(npy(U) @ np.diag(s) @ npy(Vt), f64, 1e-6, 1e-6 * want[0])
        return label, func, args, {}, Either(check_svd, (ValueError, r"^Array: dimension cannot be 0$"))
    return label, func, args, {}, ANY


def coo_reference(rows, cols, ri, ci, vals, drop, name, csr=True):
    """Sums duplicates in input order in the element type; returns the dense matrix and the stored count."""
    t = NP[name]
    entries = {}
    for r, c, x in zip(ri, ci, vals):
        key = (r, c) if csr else (c, r)
        with np.errstate(all="ignore"):
            entries[key] = t(x) if key not in entries else t(t(x) + entries[key])
    if drop:
        entries = {k: x for k, x in entries.items() if x != 0}
    dense = np.zeros((rows, cols), dtype=t)
    for (p, q), x in entries.items():
        dense[(p, q) if csr else (q, p)] = x
    return dense, len(entries)


def gen_sparse(rng, pool):
    cls = mvn.CsrMatrix if rng.random() < 0.5 else mvn.CscMatrix
    name = pick(rng, ["f32", "f64", "i32", "i64"])
    rows, cols = int(rng.integers(1, 5)), int(rng.integers(1, 5))
    what = pick(rng, ["init", "coo", "props", "at", "matmul", "rmatmul", "solve"])
    dense = random_values(rng, name, (rows, cols), tame=True) * (rng.random((rows, cols)) < 0.5)
    dense = dense.astype(NP[name]) + NP[name](0)  # no negative zeros: they are not stored
    label = f"{cls.__name__} {what} {name}({rows}, {cols})"
    if rng.random() < 0.04:  # extents at the end of the index range
        rows, cols = (pick(rng, [1, 3, 2**40, 2**63, 2**64 - 1]) for _ in range(2))
        op = pick(rng, ["to_csr", "to_csc", "T", "to_dense", "at", "values", "row_ptr" if cls is mvn.CsrMatrix else "col_ptr",
              "matvec", "rmatmul", "square", "solve", "repr"])
        calls = {"to_csr": lambda x: x.to_csr(), "to_csc": lambda x: x.to_csc(), "T": lambda x: x.T,
                 "to_dense": lambda x: x.to_dense(), "at": lambda x: x.at(rows - 1 if rows < 2**63 else 2**63 - 1, 0),
                 "values": lambda x: x.values, "row_ptr": lambda x: x.row_ptr, "col_ptr": lambda x: x.col_ptr,
                 "matvec": lambda x: x @ [1.0, 1.0, 1.0], "rmatmul": lambda x: [[1.0]] @ x, "square": lambda x: x @ x.T,
                 "solve": lambda x: x.solve([1.0]), "repr": repr}
        return f"{cls.__name__}.from_coo({rows}, {cols}, [0], [0], [1.0]).{op}", \
            lambda: calls[op](cls.from_coo(rows, cols, [0], [0], [1.0])), [], {}, ANY
    if what == "init":
        if rng.random() < 0.2:
            data = pick(rng, [random_values(rng, "bool", (2, 2)).tolist(), [1.0, 2.0], [[[1.0]]], hostile(rng), [[1, 2], [3]]])
            return label + f" {data!r}", cls, [data], {}, ANY

        def check_init(m):
            assert m.dtype.name == name and m.shape == (rows, cols) and m.nnz == int(np.count_nonzero(dense))
            same(m.to_dense(), dense)
        return label, cls, [make(dense) if rng.random() < 0.5 else dense], {}, check_init
    if what == "coo":
        k = int(rng.integers(0, 7))
        ri = [int(x) for x in rng.integers(0, rows + (1 if rng.random() < 0.1 else 0), k)]
        ci = [int(x) for x in rng.integers(0, cols, k)]
        vals = random_values(rng, name, (max(k, 1),), tame=True)[:k]
        if k >= 2 and rng.random() < 0.4:  # a duplicate, sometimes cancelling
            ri[1], ci[1] = ri[0], ci[0]
            vals[1] = -vals[0] if rng.random() < 0.5 else vals[1]
        drop = bool(rng.random() < 0.7)
        hostile_arg = rng.random() < 0.15
        values = make(vals) if k and rng.random() < 0.5 else vals.tolist()
        args = [rows, cols, ri, ci, values, drop]
        if hostile_arg:
            i = int(rng.integers(6))
            args[i] = pick(rng, [hostile(rng), [-1] * k, np.array(ri), make(np.array(ri, dtype=np.float64) + 0.7) if k else [],
                       1, (2, 2), mvn.full(max(k, 1), math.nan), mvn.ones((k, 1) if k else 2, dtype=mvn.i32),
                       mvn.ones(max(k, 1), dtype=mvn.bool), tuple(ri), [BadIndex()] * k])
            return label + f" from_coo hostile arg {i}: {args[i]!r}", cls.from_coo, args, {}, ANY
        if k == 0:
            return label + " from_coo()", cls.from_coo, args, {}, Raises(ValueError, "^empty arrays are not supported yet$")
        if any(r >= rows for r in ri):
            return label + " from_coo", cls.from_coo, args, {}, raises(IndexError, f"{cls.__name__}::from_coo index out of bounds")
        want, nnz = coo_reference(rows, cols, ri, ci, vals, drop, dtype_name(vals.dtype) if isinstance(values, mvn.Array) else
                                  ("f64" if name in FLOATS else "i64"), cls is mvn.CsrMatrix)

        def check_coo(m):
            assert m.nnz == nnz, (m.nnz, nnz)
            same(m.to_dense(), want)
        return label + f" from_coo({ri}, {ci}, {vals.tolist()}, {drop})", cls.from_coo, args, {}, check_coo
    m = cls(make(dense))
    if what == "props":
        sp = sparse.csr_matrix(dense) if cls is mvn.CsrMatrix else sparse.csc_matrix(dense)
        sp.eliminate_zeros()

        def check_props(_):
            assert m.shape == (rows, cols) and m.rows == rows and m.cols == cols and m.nnz == sp.nnz
            csr = cls is mvn.CsrMatrix
            same(m.row_ptr if csr else m.col_ptr, sp.indptr.astype(np.int64))
            if sp.nnz:  # an empty index or value export cannot be represented
                same(m.col_ind if csr else m.row_ind, sp.indices.astype(np.int64))
                same(m.values, sp.data)
            same(m.T.to_dense(), np.ascontiguousarray(dense.T))
            same(m.to_csr().to_dense(), dense)
            same(m.to_csc().to_dense(), dense)
            assert repr(m) == f"{cls.__name__[:3].lower()}_matrix({rows} x {cols}, nnz={sp.nnz})"
        return label, lambda: None, [], {}, check_props
    if what == "at":
        i, j = (int(rng.choice([-1, 0, 1, 2, 3, 4, 2**63 - 1, -2**63])) for _ in range(2))
        if rng.random() < 0.2:
            i, j = numpy_int(rng, i), numpy_int(rng, j)
        label += f" at({i}, {j})"
        if not (-rows <= i < rows and -cols <= j < cols):  # negative indices count from the end
            return label, m.at, [i, j], {}, raises(IndexError, f"{cls.__name__}::at OOB")
        want = dense[i, j].item()
        return label, m.at, [i, j], {}, lambda r: same_scalar(r, float(want) if name == "f32" else want)
    if what in ("matmul", "rmatmul"):
        r = rng.random()
        inner = cols if what == "matmul" else rows
        if rng.random() < 0.1:
            inner += 1
        oname = name if rng.random() < 0.85 else pick(rng, ["f64", "i64", "bool"])
        if r < 0.35 and what == "matmul":
            ov = random_values(rng, oname, (inner,), tame=True)
        elif r < 0.7:
            width = int(rng.integers(1, 4))
            ov = random_values(rng, oname, (inner, width) if what == "matmul" else (width, inner), tame=True)
        else:
            ov = random_values(rng, oname, random_shape(rng), tame=True)
        other = make(ov) if rng.random() < 0.6 else (ov if rng.random() < 0.5 else ov.tolist())
        if isinstance(other, list) and oname != "bool":  # lists read as f64 or i64
            oname = "f64" if oname in FLOATS else "i64"
            ov = ov.astype(NP[oname])
        if rng.random() < 0.15:
            ocls = pick(rng, [mvn.CsrMatrix, mvn.CscMatrix])
            if ov.ndim == 2 and oname != "bool":
                other = ocls(ov)
        call = operator.matmul
        args = [m, other] if what == "matmul" else [other, m]
        return label + f" with {type(other).__name__} {oname}{ov.shape}", call, args, {}, \
            sparse_product_expectation(m, other, ov, dense, name, oname, what)
    # solve
    spd = random_values(rng, "f64", (rows, rows), tame=True)
    spd = spd @ spd.T + 4 * rows * np.eye(rows)
    mat = cls(spd.astype(NP[name]) if name in FLOATS else np.round(spd).astype(NP[name]))
    bv = random_values(rng, name if rng.random() < 0.9 else "f64", (rows,) if rng.random() < 0.9 else (rows + 1,), tame=True)
    kwargs = {}
    if rng.random() < 0.3:
        kwargs = pick(rng, [{"rtol": 1e-6}, {"maxiter": 0}, {"maxiter": 2}, {"rtol": 0.0}, {"rtol": math.nan},
                  {"maxiter": -1}, {"rtol": "x"}])
    via = mvn.cg_solve if (cls is mvn.CsrMatrix and rng.random() < 0.5) else None
    call = (lambda A, b, **kw: mvn.cg_solve(A, b, **kw)) if via else (lambda A, b, **kw: A.solve(b, **kw))
    label += f" solve b={bv.dtype}{bv.shape} {kwargs}"
    args = [mat, make(bv) if rng.random() < 0.5 else bv.tolist()]
    b_name = dtype_name(bv.dtype) if isinstance(args[1], mvn.Array) else ("f64" if bv.dtype.kind == "f" else "i64")
    if kwargs not in ({}, {"rtol": 1e-6}, {"maxiter": 0}, {"maxiter": 2}):
        return label, call, args, kwargs, ANY  # bad options: which check comes first is not settled
    if b_name != name:
        return label, call, args, kwargs, raises(TypeError, "cg_solve requires matching dtypes")
    if bv.shape != (rows,):
        return label, call, args, kwargs, raises(ValueError, "cg_solve: b size mismatch")
    if name in FLOATS and not kwargs:
        want = np.linalg.solve(spd.astype(NP[name]).astype(np.float64), bv.astype(np.float64))
        tol = 1e-3 if name == "f32" else 1e-6
        return label, call, args, kwargs, lambda r: close(r, want, tol, tol * np.abs(want).max())
    return label, call, args, kwargs, ANY


def sparse_product_expectation(m, other, ov, dense, name, oname, what):
    if isinstance(other, (mvn.CsrMatrix, mvn.CscMatrix)):
        if oname != name:
            return raises(TypeError, "sparse @ sparse requires matching dtypes")
        left, right = (dense, ov) if what == "matmul" else (ov, dense)
        if left.shape[1] != right.shape[0]:
            return raises(ValueError, "CsrMatrix::matmul: inner dims mismatch")
        with np.errstate(all="ignore"):
            want = left @ right
        tol = 1e-5 if name == "f32" else 1e-12

        def check(r):
            assert isinstance(r, mvn.CsrMatrix) and r.dtype.name == name
            if name in INTS:
                same(r.to_dense(), want)
            else:
                close(r.to_dense(), want, tol, tol * 100)
        return check
    side = "sparse @ dense" if what == "matmul" else "dense @ sparse"
    if ov.dtype == np.bool_:
        return raises(TypeError, f"{side} does not support bool arrays")
    if what == "rmatmul" and ov.ndim != 2:
        return raises(TypeError, "dense @ sparse requires a 2-D dense array")
    if dtype_name(ov.dtype) != name:
        return raises(TypeError, f"{side} requires matching dtypes")
    if what == "matmul" and ov.ndim not in (1, 2):
        return raises(TypeError, "sparse @ dense: dense operand must be 1-D or 2-D")
    left, right = (dense, ov) if what == "matmul" else (ov, dense)
    if left.shape[-1] != right.shape[0]:
        return raises(ValueError, "CsrMatrix::matvec: x must have length cols" if ov.ndim == 1 else
                      "CsrMatrix::matmul: inner dims mismatch")
    with np.errstate(all="ignore"):
        want = left @ right
    if name in INTS:
        return lambda r: same(r, want)
    tol = 1e-5 if name == "f32" else 1e-12
    return lambda r: close(r, want, tol, tol * 100)


FAMILIES = {"create": gen_create, "import": gen_import, "elementwise": gen_elementwise, "reduce": gen_reduce,
            "index": gen_index, "shape": gen_shape, "vector": gen_vector, "matmul": gen_matmul,
            "linalg": gen_linalg, "sparse": gen_sparse}


# ---- the driver -----------------------------------------------------------------------------------

def matches(exc, errors):
    return any(isinstance(exc, t) and re.search(p, str(exc)) for t, p in errors)


def judge(family, expect, result, error):
    """None when the outcome is the expected one, else what went wrong."""
    if error is not None:
        if isinstance(expect, Raises):
            if isinstance(error, expect.exc) and (not expect.pattern or re.search(expect.pattern, str(error))):
                return None
            return f"raised {type(error).__name__}({error!s}), expected {expect.exc.__name__} /{expect.pattern}/"
        if isinstance(expect, Either):
            return None if matches(error, expect.errors) else f"raised {type(error).__name__}({error!s})"
        if expect is not ANY:
            return f"raised {type(error).__name__}({error!s}) where a result was expected"
        if matches(error, ERRORS[family] + [HOSTILE_OBJECT]):
            return None
        return f"error not listed for its family: {type(error).__name__}({error!s})"
    if isinstance(expect, Raises):
        return f"returned {result!r:.200}, expected {expect.exc.__name__} /{expect.pattern}/"
    check = expect.check if isinstance(expect, Either) else expect
    if check is not ANY:
        try:
            check(result)
        except Exception as e:  # noqa: BLE001 - a failing check, whatever it raised
            return f"wrong result: {type(e).__name__}: {str(e)[:2000]}"
    return None


def run_sequence(seed):
    """Runs one sequence of calls; returns None, or a description of the first failing call."""
    rng = np.random.default_rng(seed)
    pool = []
    for step in range(STEPS):
        family = pick(rng, list(FAMILIES))
        where = f"MORVANE_FUZZ_SEED={seed} step {step} [{family}]"
        label, call, args, kwargs, expect = FAMILIES[family](rng, pool)
        where += f" {label}"
        before = [snapshot(x) for x in args] + [snapshot(x) for x in kwargs.values()]
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            BadRepr.strict = True
            try:
                result, error = call(*args, **kwargs), None
            except Exception as e:  # noqa: BLE001 - every failure is judged below
                result, error = None, e
            finally:
                BadRepr.strict = False
        for w in caught:
            if not (family == "sparse" and issubclass(w.category, RuntimeWarning) and str(w.message).startswith("cg_solve")):
                return f"{where}: unexpected warning {w.category.__name__}: {w.message}"
        if error is not None and before != [snapshot(x) for x in args] + [snapshot(x) for x in kwargs.values()]:
            return f"{where}: an argument changed during the failing call ({type(error).__name__}: {error})"
        problem = judge(family, expect, result, error)
        if problem:
            return f"{where}: {problem}"
        if isinstance(result, mvn.Array) and len(pool) < 16:
            pool.append(result)
    return None


def plan():
    """The seeds to run and the wall-clock budget in seconds."""
    if os.environ.get("MORVANE_FUZZ_SEED"):
        return [int(os.environ["MORVANE_FUZZ_SEED"])], math.inf
    if os.environ.get("MORVANE_FUZZ_SECONDS"):
        start = int(os.environ.get("MORVANE_FUZZ_START", time.time_ns() % 10**9))
        return range(start, start + 200_000), float(os.environ["MORVANE_FUZZ_SECONDS"])
    return range(60), 5.0


def test_fuzz_the_interface():
    seeds, budget = plan()
    deadline = time.monotonic() + budget
    ran = 0
    for seed in seeds:
        if ran and time.monotonic() > deadline:
            break
        try:
            failure = run_sequence(seed)
        except Exception as e:  # a fault of the fuzzer itself; replay the seed to debug it
            raise AssertionError(f"MORVANE_FUZZ_SEED={seed}: the fuzzer failed") from e
        assert failure is None, failure
        ran += 1
    print(f"fuzz: {ran} sequences from seed {seeds[0]}")


# ---- findings, kept as regression tests ------------------------------------------------------------------

@pytest.mark.parametrize("cls", [mvn.CsrMatrix, mvn.CscMatrix])
def test_from_coo_index_lists_pass_on_the_pending_error(cls):
    with pytest.raises(ZeroDivisionError, match="^bad __index__$"):
        cls.from_coo(2, 2, [BadIndex()], [0], [1.0])
