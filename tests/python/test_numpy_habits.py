"""NumPy's habits: its integer and floating scalars wherever Python's are taken,
its spellings of the element types in every dtype argument, and its arrays in
any memory layout wherever a buffer is imported."""

import math

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")
stride_tricks = pytest.importorskip("numpy.lib.stride_tricks")


class Index:
    """A foreign integer: only __index__."""

    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class RaisingIndex:
    def __index__(self):
        raise ZeroDivisionError("bad __index__")


def result_of(call, *args):
    """What a call returned, or the error it raised, comparable across calls."""
    try:
        return outcome(call(*args))
    except Exception as e:  # noqa: BLE001 - the refusal is the outcome compared
        return ("raised", type(e), str(e))


def outcome(r):
    """What a call returned, comparable across calls."""
    if isinstance(r, mvn.Array):
        return ("Array", r.dtype.name, r.shape, memoryview(r).tobytes())
    if isinstance(r, (mvn.CsrMatrix, mvn.CscMatrix)):
        return (type(r).__name__, r.dtype.name, r.shape, r.to_dense().tolist())
    if isinstance(r, tuple):
        return tuple(outcome(x) for x in r)
    return (type(r), r)


def set_item(key, value, dtype=mvn.i64):
    a = mvn.zeros((3, 4), dtype=dtype)
    a[key] = value
    return a


def ints(n, dtype):
    return mvn.arange(n).astype(dtype)


def spd():
    return mvn.array([[4.0, 1.0], [1.0, 3.0]])


# ---- integers ------------------------------------------------------------------------------------

# Every place that takes an int, as a call of k, which makes an int argument.
INT_PLACES = {
    "a[i]": lambda k: mvn.arange(5)[k(3)],
    "a[-i]": lambda k: mvn.arange(5)[k(-2)],
    "a[i, j]": lambda k: mvn.arange(12).reshape((3, 4))[k(1), k(2)],
    "a[i, slice]": lambda k: mvn.arange(12).reshape((3, 4))[k(1), k(1):],
    "a[start:stop:step]": lambda k: mvn.arange(10)[k(1):k(8):k(3)],
    "a[::-step]": lambda k: mvn.arange(10)[::k(-2)],
    "a[i] = x": lambda k: set_item((k(2), 3), 7),
    "a[i, j] = x": lambda k: set_item((k(1), k(-1)), 7),
    "a[i] = int": lambda k: set_item((0, 1), k(-9)),
    "a[i] = int (f64)": lambda k: set_item((0, 1), k(5), mvn.f64),
    "zeros(n)": lambda k: mvn.zeros(k(3)),
    "zeros((m, n))": lambda k: mvn.zeros((k(2), k(3))),
    "ones([m, n])": lambda k: mvn.ones([k(2), k(3)], dtype=mvn.i32),
    "empty(n)": lambda k: mvn.empty(k(4)),
    "full(n, x)": lambda k: mvn.full(k(2), 5),
    "full(shape, int)": lambda k: mvn.full((2, 2), k(-5)),
    "full(shape, int, f32)": lambda k: mvn.full(2, k(3), dtype=mvn.f32),
    "reshape(n)": lambda k: mvn.arange(6).reshape(k(6)),
    "reshape((m, n))": lambda k: mvn.arange(6).reshape((k(3), k(2))),
    "arange(stop)": lambda k: mvn.arange(k(4)),
    "arange(start, stop, step)": lambda k: mvn.arange(k(10), k(1), k(-3)),
    "arange(float, int)": lambda k: mvn.arange(0.5, k(3)),
    "sum(axis)": lambda k: mvn.arange(6).reshape((2, 3)).sum(k(1)),
    "min(axis=)": lambda k: mvn.arange(6).reshape((2, 3)).min(axis=k(0)),
    "max(axis)": lambda k: mvn.arange(6).reshape((2, 3)).max(k(-1)),
    "mean(axis)": lambda k: mvn.arange(6).reshape((2, 3)).mean(k(0)),
    "norm(a, p)": lambda k: mvn.norm(mvn.array([3.0, -4.0]), k(1)),
    "a + int": lambda k: mvn.arange(3) + k(2),
    "int + a": lambda k: ints(3, mvn.i32).__radd__(k(2)),
    "int - a": lambda k: ints(3, mvn.i32).__rsub__(k(2)),
    "a - int": lambda k: ints(3, mvn.f32) - k(1),
    "a * int": lambda k: ints(3, mvn.i32) * k(70000),
    "a / int": lambda k: mvn.arange(3) / k(2),
    "a == int": lambda k: mvn.arange(3) == k(1),
    "a != int": lambda k: mvn.arange(3) != k(1),
    "dot(int, int)": lambda k: mvn.dot(k(1), mvn.arange(1)),
    "array([int, ...])": lambda k: mvn.array([k(1), 2, [k(3)][0]]),
    "array(nested ints, f64)": lambda k: mvn.array([[k(1)], [k(-2)]], dtype=mvn.f64),
    "array(ints, i32)": lambda k: mvn.array([k(2**31 - 1), k(-7)], dtype=mvn.i32),
    "at(i, j)": lambda k: mvn.CsrMatrix(mvn.array([[0.0, 2.0], [3.0, 0.0]])).at(k(1), k(0)),
    "from_coo(rows, cols, lists)": lambda k: mvn.CscMatrix.from_coo(k(2), k(3), [k(0), k(1)], (k(2), 0), [1.0, 2.0]),
    "solve(maxiter=)": lambda k: mvn.CsrMatrix(spd()).solve([1.0, 2.0], maxiter=k(50)),
    "cg_solve(maxiter=)": lambda k: mvn.cg_solve(mvn.CsrMatrix(spd()), [1.0, 2.0], maxiter=k(50)),
}

INT_KINDS = {"np.int64": np.int64, "np.int32": np.int32, "np.uint64": lambda v: np.uint64(v) if v >= 0 else np.int64(v),
             "__index__": Index}


@pytest.mark.parametrize("kind", INT_KINDS)
@pytest.mark.parametrize("place", INT_PLACES)
def test_integer_objects_act_as_the_int_they_return(place, kind):
    call = INT_PLACES[place]
    want = outcome(call(int))
    assert outcome(call(INT_KINDS[kind])) == want


@pytest.mark.parametrize("call, exc, message", [
    (lambda: mvn.zeros(np.uint64(2**64 - 1)), RuntimeError, "cannot convert 18446744073709551615 to i64"),
    (lambda: mvn.arange(5)[np.uint64(2**63)], RuntimeError, "cannot convert 9223372036854775808 to i64"),
    (lambda: mvn.zeros(np.int64(-1)), ValueError, "dimensions must be positive"),
    (lambda: mvn.arange(5)[np.int32(5)], IndexError, "index out of bounds"),
    (lambda: mvn.arange(np.int64(0), 3, np.int64(0)), ValueError, "arange step cannot be 0"),
    (lambda: mvn.arange(6).sum(np.int64(1)), IndexError, "axis out of bounds"),
    (lambda: mvn.full(2, np.int64(1), dtype=mvn.bool), RuntimeError, "cannot convert 1 to bool"),
    (lambda: mvn.array([np.uint64(2**64 - 1)]), RuntimeError, "cannot convert 18446744073709551615 to i64"),
    # NumPy's bool has no __index__: it is no int where only ints are taken
    (lambda: mvn.arange(5)[np.bool_(True)], TypeError, "indices must be integers or slices"),
    (lambda: mvn.zeros(np.bool_(True)), TypeError, "shape must be an int or a sequence of ints"),
    # arrays are never scalars, whatever their __index__ says
    (lambda: mvn.zeros(np.array(3)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.arange(5)[np.array(1)], TypeError, "indices must be integers or slices"),
    (lambda: mvn.full(2, np.array(1)), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.array([np.array(1)]), TypeError, "morvane arrays only support bool, int and float elements"),
    (lambda: mvn.arange(np.array(3)), TypeError, "arange arguments must be numbers"),
])
def test_integer_objects_refused_as_ints_are(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == message


def test_arrays_with_index_are_left_to_their_own_operators():
    a = mvn.arange(3)
    assert a.__add__(np.array(1)) is NotImplemented
    r = a + np.array([1, 1, 1])
    assert isinstance(r, np.ndarray) and r.tolist() == [1, 2, 3]


# A raising __index__ is surfaced wherever an int is read; nothing changes.
RAISING_PLACES = {
    "a[i]": lambda a, x: a[x],
    "a[i, j]": lambda a, x: a[0, x],
    "a[::step]": lambda a, x: a[::x],
    "a[i] = x": lambda a, x: a.__setitem__(x, 1.0),
    "a[i] = value": lambda a, x: a.__setitem__((0, 1), x),
    "zeros(n)": lambda a, x: mvn.zeros(x),
    "zeros(tuple)": lambda a, x: mvn.zeros((2, x)),
    "reshape": lambda a, x: a.reshape((x, 2)),
    "full(n, value)": lambda a, x: mvn.full(2, x),
    "arange": lambda a, x: mvn.arange(0, x),
    "a + x": lambda a, x: a + x,
    "x - a": lambda a, x: x - a,
    "array([x])": lambda a, x: mvn.array([[1], [x]]),
    "from_coo lists": lambda a, x: mvn.CsrMatrix.from_coo(2, 2, [0], [x], a[0]),
    "sum(axis)": lambda a, x: a.sum(x),
    "mean(axis=)": lambda a, x: a.mean(axis=x),
    "min(axis)": lambda a, x: a.min(x),
    "max(axis)": lambda a, x: a.max(x),
    "norm(p)": lambda a, x: mvn.norm(a[0], x),
    "norm(p=)": lambda a, x: mvn.norm(a[0], p=x),
    "at(i, j)": lambda a, x: mvn.CsrMatrix(a).at(0, x),
    "at(i, j) (CSC)": lambda a, x: mvn.CscMatrix(a).at(x, 0),
    "from_coo(rows)": lambda a, x: mvn.CsrMatrix.from_coo(x, 2, [0], [0], [1.0]),
    "from_coo(cols=)": lambda a, x: mvn.CscMatrix.from_coo(2, cols=x, row_ind=[0], col_ind=[0], values=[1.0]),
    "solve(maxiter=)": lambda a, x: mvn.CsrMatrix(a).solve([1.0, 1.0], maxiter=x),
    "cg_solve(maxiter=)": lambda a, x: mvn.cg_solve(mvn.CsrMatrix(a), [1.0, 1.0], maxiter=x),
}


@pytest.mark.parametrize("place", RAISING_PLACES)
def test_raising_index_is_passed_on(place):
    a = mvn.array([[1.0, 2.0], [3.0, 4.0]])
    with pytest.raises(ZeroDivisionError) as info:
        RAISING_PLACES[place](a, RaisingIndex())
    assert str(info.value) == "bad __index__"
    assert a.tolist() == [[1.0, 2.0], [3.0, 4.0]]


# ---- floating and bool scalars ---------------------------------------------------------------------

# Every place that takes a float, as a call of f, which makes a float argument.
FLOAT_PLACES = {
    "a * s": lambda f: ints(3, mvn.f32) * f(2.5),
    "a - s": lambda f: ints(3, mvn.i32) - f(0.1),
    "s - a": lambda f: ints(3, mvn.f32).__rsub__(f(0.1)),
    "a + s": lambda f: mvn.arange(3.0) + f(1e-3),
    "a / s": lambda f: ints(3, mvn.f32) / f(3.0),
    "s / a": lambda f: ints(3, mvn.f32).__rtruediv__(f(3.0)),
    "a == s": lambda f: mvn.array([0.5, 0.1]) == f(0.1),
    "a != s": lambda f: mvn.array([0.5, 0.1], dtype=mvn.f32) != f(0.5),
    "full(n, s)": lambda f: mvn.full(3, f(0.1)),
    "full(n, s, f32)": lambda f: mvn.full(3, f(0.1), dtype=mvn.f32),
    "full(n, s, i64)": lambda f: mvn.full(3, f(-4.0), dtype=mvn.i64),
    "array([s, ...])": lambda f: mvn.array([[f(0.1), 1], [2, f(-0.0)]]),
    "array([s], f32)": lambda f: mvn.array([f(0.3)], dtype=mvn.f32),
    "array([s], i32)": lambda f: mvn.array([f(7.0)], dtype=mvn.i32),
    "a[i] = s": lambda f: set_item((1, 1), f(0.3), mvn.f64),
    "a[i] = s (f32)": lambda f: set_item((1, 1), f(0.3), mvn.f32),
    "arange(s, s, s)": lambda f: mvn.arange(f(0.5), f(2.0), f(0.25)),
    "rank(A, tol)": lambda f: mvn.rank(spd(), f(1e-3)),
    "solve(rtol=)": lambda f: mvn.CsrMatrix(spd()).solve([1.0, 2.0], rtol=f(1e-3)),
    "dot(s, s)": lambda f: mvn.dot(mvn.array([1.0]), f(2.5)),
}

FLOAT_KINDS = {"np.float16": np.float16, "np.float32": np.float32, "np.float64": np.float64}


@pytest.mark.parametrize("kind", FLOAT_KINDS)
@pytest.mark.parametrize("place", FLOAT_PLACES)
def test_numpy_floats_act_as_python_floats(place, kind):
    """A NumPy floating scalar is the Python float float(x): rounded once to its
    own precision, then promoted as every Python float is (to f64 with f32)."""
    call, make = FLOAT_PLACES[place], FLOAT_KINDS[kind]
    with np.errstate(over="ignore"):
        assert outcome(call(make)) == outcome(call(lambda v: float(make(v))))


@pytest.mark.parametrize("place", [
    lambda b: mvn.arange(3) + b(True),
    lambda b: ints(3, mvn.i32) * b(False),
    lambda b: mvn.array([True, False]) == b(True),
    lambda b: mvn.full(2, b(True)),
    lambda b: mvn.full(2, b(True), dtype=mvn.f32),
    lambda b: mvn.array([b(True), b(False)]),
    lambda b: mvn.array([[b(True), 2]]),
    lambda b: set_item((0, 0), b(True), mvn.bool),
    lambda b: set_item((0, 0), b(True), mvn.i32),
    lambda b: mvn.arange(b(True), 3),
])
def test_numpy_bool_acts_as_python_bool(place):
    assert outcome(place(np.bool_)) == outcome(place(bool))


def test_numpy_scalar_operands_give_morvane_arrays():
    a = mvn.array([1.0, 2.0, 3.0], dtype=mvn.f32)
    r = a * np.float32(2)
    assert isinstance(r, mvn.Array) and r.dtype is mvn.f64 and r.tolist() == [2.0, 4.0, 6.0]
    r = a - np.int64(1)
    assert isinstance(r, mvn.Array) and r.dtype is mvn.f64 and r.tolist() == [0.0, 1.0, 2.0]
    assert (ints(3, mvn.i32) + np.int32(1)).dtype is mvn.i64
    assert (ints(3, mvn.i32) + np.bool_(True)).dtype is mvn.i32


def test_numpy_scalar_on_the_left_is_numpys_to_answer():
    # NumPy's scalar operator comes first and reads the Array through its buffer.
    a = mvn.array([1.0, 2.0, 3.0], dtype=mvn.f32)
    r = np.float32(2) * a
    assert isinstance(r, np.ndarray) and r.dtype == np.float32 and r.tolist() == [2.0, 4.0, 6.0]
    r = np.int64(1) - a
    assert isinstance(r, np.ndarray) and r.tolist() == [0.0, -1.0, -2.0]


@pytest.mark.parametrize("value, exc, message", [
    (np.float32(1.5), RuntimeError, "cannot convert 1.5 to i64"),
    (np.float32(2.0), RuntimeError, "cannot convert 2.0 to bool"),
    (np.complex64(1), TypeError, "assignment value must be a scalar"),
    (np.str_("1"), TypeError, "assignment value must be a scalar"),
])
def test_numpy_scalar_refused_as_the_python_scalar_is(value, exc, message):
    a = mvn.zeros(2, dtype=mvn.bool if message.endswith("bool") else mvn.i64)
    before = a.tolist()
    with pytest.raises(exc) as info:
        a[0] = value
    assert str(info.value) == message and a.tolist() == before


@pytest.mark.parametrize("call, message", [
    (lambda: mvn.full(2, np.float32(np.nan), dtype=mvn.i32), "cannot convert non-integral float to i32"),
    (lambda: mvn.array([np.float16(0.5)], dtype=mvn.i64), "cannot convert non-integral float to integer dtype"),
    (lambda: mvn.full(2, np.complex128(1)), "full(): fill value must be a scalar"),
    (lambda: mvn.array([np.datetime64(1, "s")]), "morvane arrays only support bool, int and float elements"),
])
def test_numpy_scalar_conversion_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


# ---- dtype spellings -------------------------------------------------------------------------------

SPELLINGS = [
    ("f32", mvn.f32), ("float32", mvn.f32), (np.float32, mvn.f32), (np.dtype("float32"), mvn.f32),
    ("f64", mvn.f64), ("float64", mvn.f64), (np.float64, mvn.f64), (np.dtype("float64"), mvn.f64), (float, mvn.f64),
    ("i32", mvn.i32), ("int32", mvn.i32), (np.int32, mvn.i32), (np.dtype("int32"), mvn.i32),
    ("i64", mvn.i64), ("int64", mvn.i64), (np.int64, mvn.i64), (np.dtype("int64"), mvn.i64), (int, mvn.i64),
    ("bool", mvn.bool), (np.bool_, mvn.bool), (np.dtype("bool"), mvn.bool), (bool, mvn.bool),
    (np.dtype("=f8"), mvn.f64), (np.dtype("<i4"), mvn.i32), (np.dtype("?"), mvn.bool),
    (np.longlong, mvn.i64), (np.double, mvn.f64), (type("F32", (np.float32,), {}), mvn.f32),
]

REFUSED_SPELLINGS = [
    "float16", "F64", "Float32", "f8", "d", "int", "float", "double", "bool_", "", " f32", "i64\0", b"f64",
    np.float16, np.uint8, np.uint64, np.complex128, np.longdouble, np.short, np.generic, np.floating,
    np.dtype("float16"), np.dtype(">f8"), np.dtype("uint8"), np.dtype("U3"), np.dtype([("a", "f8")]),
    np.dtype(("f8", (2,))), np.float32(1), np.dtype, complex, object, str, mvn.Array, 3, 2.0, True, [mvn.f64],
    (mvn.f64,),
]

DTYPE_PLACES = {
    "array": lambda dt: mvn.array([[1, 0], [2, 3]], dtype=dt),
    "array(ndarray)": lambda dt: mvn.array(np.array([[1.0, 0.0], [-0.0, 2.0]]).T, dtype=dt),
    "asarray": lambda dt: mvn.asarray([[True, False]], dtype=dt),
    "zeros": lambda dt: mvn.zeros((2, 2), dtype=dt),
    "ones": lambda dt: mvn.ones(2, dtype=dt),
    "empty": lambda dt: mvn.empty(2, dtype=dt),
    "full": lambda dt: mvn.full(2, True, dtype=dt),
    "astype": lambda dt: mvn.arange(3).astype(dt),
    "CsrMatrix": lambda dt: mvn.CsrMatrix([[1, 0], [0, 2]], dtype=dt),
    "CscMatrix": lambda dt: mvn.CscMatrix(np.eye(2), dtype=dt),
}


@pytest.mark.parametrize("place", DTYPE_PLACES)
@pytest.mark.parametrize("spelling, dt", SPELLINGS)
def test_dtype_spellings(place, spelling, dt):
    call = DTYPE_PLACES[place]
    assert result_of(call, spelling) == result_of(call, dt)


@pytest.mark.parametrize("place", DTYPE_PLACES)
@pytest.mark.parametrize("spelling", REFUSED_SPELLINGS, ids=repr)
def test_refused_dtype_spellings(place, spelling):
    with pytest.raises(TypeError) as info:
        DTYPE_PLACES[place](spelling)
    assert str(info.value) == "dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_"


def test_asarray_keeps_an_array_whose_dtype_is_spelled_otherwise():
    a = mvn.arange(3)
    for spelling in ("i64", "int64", np.int64, np.dtype("int64"), int):
        assert mvn.asarray(a, dtype=spelling) is a
    assert mvn.asarray(a, dtype="float64") is not a


# ---- strided, reversed, broadcast and read-only buffers ----------------------------------------------

def read_only(v):
    v = v.copy()
    v.setflags(write=False)
    return v


def values(dtype, shape):
    """Distinct values of the type, with NaN payloads, negative zeros and extremes among the floats."""
    n = int(np.prod(shape))
    if dtype == np.bool_:
        return (np.arange(n) % 3 == 1).reshape(shape)
    if np.dtype(dtype).kind == "f":
        v = (np.arange(n) - n / 3).astype(dtype) / 7
        v[:4] = np.array([-0.0, np.inf, np.nan, -np.nan], dtype=dtype)[: min(4, n)]
        if n > 4:
            v[4] = np.finfo(dtype).max
        return v.reshape(shape)
    info = np.iinfo(dtype)
    v = np.arange(n, dtype=dtype) * 3 - n
    v[:2] = [info.min, info.max][: min(2, n)]
    return v.reshape(shape)


LAYOUTS = {
    "columns ::2": lambda v: v[:, ::2],
    "transpose": lambda v: v.T,
    "reversed rows": lambda v: v[::-1],
    "reversed both": lambda v: v[::-1, ::-2],
    "fortran": np.asfortranarray,
    "3-D axes swapped": lambda v: v.reshape(2, 3, -1).transpose(2, 0, 1),
    "broadcast rows": lambda v: np.broadcast_to(v[:1], (5,) + v.shape[1:]),
    "broadcast inner": lambda v: np.broadcast_to(v[:, :1], v.shape),
    "read-only": read_only,
    "read-only transpose": lambda v: read_only(v).T,
    "one column": lambda v: v[:, 1:2],
    "extent-1 axis, huge stride": lambda v: stride_tricks.as_strided(v, (1,) + v.shape, (2**62,) + v.strides),
    "extent-1 axis, huge stride, reversed": lambda v: stride_tricks.as_strided(v[::-1, ::3], (1, 6, 3),
                                                                               (-2**62,) + v[::-1, ::3].strides),
}

SOURCE_TYPES = [np.float32, np.float64, np.int32, np.int64, np.bool_]
MORVANE = {np.float32: mvn.f32, np.float64: mvn.f64, np.int32: mvn.i32, np.int64: mvn.i64, np.bool_: mvn.bool}


@pytest.mark.parametrize("dtype", SOURCE_TYPES, ids=lambda t: t.__name__)
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("make", [mvn.array, mvn.asarray], ids=["array", "asarray"])
def test_strided_import_matches_numpy_bit_for_bit(make, layout, dtype):
    src = LAYOUTS[layout](values(dtype, (6, 8)))
    before = src.tobytes()
    a = make(src)
    assert a.dtype is MORVANE[dtype] and a.shape == src.shape
    got = np.asarray(a)
    assert got.dtype == src.dtype and got.tobytes() == np.ascontiguousarray(src).tobytes()
    assert not np.shares_memory(got, src) and src.tobytes() == before


@pytest.mark.parametrize("layout", ["columns ::2", "reversed both", "broadcast rows", "read-only transpose"])
@pytest.mark.parametrize("src_type, dt, want_type", [
    (np.float16, None, np.float32), (np.uint8, None, np.int32), (np.uint32, mvn.i64, np.int64),
    (">f8", mvn.f64, np.float64), (">i2", mvn.f32, np.float32), (np.float64, mvn.f32, np.float32),
    (np.int64, mvn.i32, np.int32), (np.int16, mvn.bool, np.bool_),
])
def test_strided_import_converts_as_the_contiguous_one_does(layout, src_type, dt, want_type):
    src = LAYOUTS[layout](np.arange(48).reshape(6, 8).astype(src_type))
    a = mvn.array(src, dtype=dt)
    contiguous = mvn.array(np.ascontiguousarray(src), dtype=dt)
    assert np.asarray(a).dtype == want_type and outcome(a) == outcome(contiguous)


def test_strided_import_in_the_sparse_constructors():
    x = np.arange(12.0).reshape(3, 4) * (np.arange(12).reshape(3, 4) % 3 == 0)
    for cls in (mvn.CsrMatrix, mvn.CscMatrix):
        assert cls(x.T).to_dense().tolist() == x.T.tolist()
        assert cls(x[::-1, ::2], dtype=np.int64).to_dense().tolist() == x[::-1, ::2].astype(np.int64).tolist()
        m = cls.from_coo(3, 3, np.array([2, 9, 0, 9, 1])[::2], np.array([[0, 1, 2]]).T[:, 0],
                         read_only(np.array([1.0, 2.0, 3.0]))[::-1])
        assert m.to_dense().tolist() == [[0.0, 2.0, 0.0], [0.0, 0.0, 1.0], [3.0, 0.0, 0.0]]
    m = mvn.CsrMatrix(np.eye(3))
    assert (m @ x[:, ::-1][:, 1:]).tolist() == x[:, ::-1][:, 1:].tolist()
    assert (x[:, :3].T @ m).tolist() == x[:, :3].T.tolist()
    assert m.solve(x[::-1, 0]).tolist() == x[::-1, 0].tolist()


@pytest.mark.parametrize("strides", [(2**62, 2**62), (-2**62, -2**62), (2**62, -2**62), (2**63 - 8, 8), (-2**63, 8)])
def test_strides_beyond_the_address_space_are_refused(strides):
    x = np.zeros(4)
    # Never read: the strides point nowhere, and only their extremes are checked.
    src = stride_tricks.as_strided(x, shape=(2, 2), strides=strides)
    with pytest.raises(ValueError, match="^buffer strides exceed the address space$"):
        mvn.array(src)


def test_memoryview_slices_import():
    raw = memoryview(bytes(range(12))).cast("i")
    assert mvn.array(raw[::-2]).tolist() == raw[::-2].tolist()
    m = memoryview(bytes(range(12))).cast("B", shape=[3, 4])
    assert mvn.array(m[::2]).tolist() == [list(range(4)), list(range(8, 12))]


def test_contiguous_import_still_copies_with_the_same_bits():
    src = values(np.float64, (3, 5))
    a = mvn.array(src)
    src[0, 0] = 1.0
    assert np.asarray(a).tobytes()[8:] == src.tobytes()[8:] and math.copysign(1, a[0, 0]) == -1


def test_the_new_paths_never_import_numpy(run_isolated):
    proc = run_isolated("""
        import sys
        import morvane as mvn

        class Index:
            def __index__(self):
                return 1

        a = mvn.zeros((2, Index()), dtype="f32") + Index()
        a[Index(), 0] = 1.0
        for dt in ("float64", float, int, bool, complex, memoryview(b"f"), b"f64"):
            try:
                mvn.zeros(2, dtype=dt)
            except TypeError:
                pass
        for data in ([memoryview(b"ab")], [Index()], memoryview(bytes(8)).cast("i")[::-1]):
            try:
                mvn.array(data)
            except TypeError:
                pass
        assert a.__add__(memoryview(b"ab")) is NotImplemented
        mvn.CsrMatrix.from_coo(2, 2, b"\\x00", [Index()], [1.0])
        print("numpy" in sys.modules)
    """)
    assert proc.returncode == 0 and proc.stdout == "False\n", proc.stderr
