"""What the fuzz generators share: expectations and the errors of each family, hostile values,
random arrays, comparisons, snapshots of arguments and the references more than one family uses."""

import array as pyarray
import math
import re

import numpy as np

import morvane as mvn

DTYPES = [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool]
NP = {"f32": np.float32, "f64": np.float64, "i32": np.int32, "i64": np.int64, "bool": np.bool_}
FLOATS = ("f32", "f64")
INTS = ("i32", "i64")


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
               (ValueError, r"^zero-size array to reduction operation (min|max) which has no identity$"),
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
               (ValueError, r"^from_dense: empty matrix not supported$"),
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
    if n == 0:
        return np.zeros(shape, dtype=NP[name])
    if name == "bool":
        return np.asarray(rng.random(n).reshape(shape) < 0.5)  # a 0-d array, not a scalar, for shape ()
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


def random_shape(rng, ndim=None, top=4, degenerate=True):
    """A shape of extents from 1 to top; with `degenerate`, now and then one extent is 0 or (when
    ndim is not given) the shape is ()."""
    if degenerate and ndim is None and rng.random() < 0.04:
        return ()
    ndim = ndim or int(rng.integers(1, 5))
    shape = [int(rng.integers(1, top + 1)) for _ in range(ndim)]
    if degenerate and rng.random() < 0.08:
        shape[int(rng.integers(ndim))] = 0
    return tuple(shape)


def degenerate(shape):
    return len(shape) == 0 or 0 in shape


def make(v):
    name = dtype_name(v.dtype)
    if degenerate(v.shape):  # made by the creation functions, which take these shapes
        a = mvn.full((), v.item(), dtype=getattr(mvn, name)) if v.ndim == 0 else mvn.zeros(v.shape, getattr(mvn, name))
    else:
        a = mvn.array(np.ascontiguousarray(v))
    assert a.dtype.name == name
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


# ---- arguments: each family generator returns (label, call, args, kwargs, expectation) --------------

def pick_array(rng, pool, names=None, tame=False, shape=None, degenerate_shapes=True):
    names = names or list(NP)
    if pool and shape is None and not tame and rng.random() < 0.4:
        cands = [a for a in pool if a.dtype.name in names and (degenerate_shapes or not degenerate(a.shape))]
        if cands:
            a = pick(rng, cands)
            return a, npy(a)
    name = pick(rng, names)
    v = random_values(rng, name, shape if shape is not None else random_shape(rng, degenerate=degenerate_shapes), tame)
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


# ---- references more than one family uses ----------------------------------------------------------

def sequential_dot(x, y, name):
    """The dot product summed in index order in the element type, as a Python scalar."""
    if name in INTS:
        return wrap(sum(int(p) * int(q) for p, q in zip(x, y)), name)
    t = NP[name]
    acc = t(0)
    with np.errstate(all="ignore"):
        for p, q in zip(x, y):
            acc = t(acc + t(p * q))
    return float(acc)
