import math

import numpy as np
import pytest

import morvane as mvn

NP_TYPE = {"f32": np.float32, "f64": np.float64, "i32": np.int32, "i64": np.int64, "bool": np.bool_}


@pytest.mark.parametrize("call, dtype, values", [
    (lambda: mvn.zeros(3), mvn.f64, [0.0, 0.0, 0.0]),
    (lambda: mvn.zeros((2, 3), dtype=mvn.i32), mvn.i32, [[0, 0, 0], [0, 0, 0]]),
    (lambda: mvn.zeros([1, 2], dtype=mvn.bool), mvn.bool, [[False, False]]),
    (lambda: mvn.empty((2, 2)), mvn.f64, [[0.0, 0.0], [0.0, 0.0]]),
    (lambda: mvn.ones(2, dtype=mvn.bool), mvn.bool, [True, True]),
    (lambda: mvn.ones((1, 2), dtype=mvn.f32), mvn.f32, [[1.0, 1.0]]),
    (lambda: mvn.ones(True), mvn.f64, [1.0]),
    (lambda: mvn.ones(False), mvn.f64, []),
    (lambda: mvn.full(3, 7), mvn.i64, [7, 7, 7]),
    (lambda: mvn.full(3, 7.5), mvn.f64, [7.5, 7.5, 7.5]),
    (lambda: mvn.full(2, True), mvn.bool, [True, True]),
    (lambda: mvn.full(2, 2.0, dtype=mvn.i32), mvn.i32, [2, 2]),
    (lambda: mvn.full(1, 2**40 + 5, dtype=mvn.i32), mvn.i32, [5]),
    (lambda: mvn.full(1, True, dtype=mvn.f32), mvn.f32, [1.0]),
    (lambda: mvn.full(1, 0.1, dtype=mvn.f32), mvn.f32, [0.10000000149011612]),
    (lambda: mvn.full(1, -3, dtype=mvn.f64), mvn.f64, [-3.0]),
    (lambda: mvn.arange(5), mvn.i64, [0, 1, 2, 3, 4]),
    (lambda: mvn.arange(1, 10, 3), mvn.i64, [1, 4, 7]),
    (lambda: mvn.arange(10, 1, -3), mvn.i64, [10, 7, 4]),
    (lambda: mvn.arange(True, 3), mvn.i64, [1, 2]),
    (lambda: mvn.arange(0.0, 1.0, 0.25), mvn.f64, [0.0, 0.25, 0.5, 0.75]),
    (lambda: mvn.arange(1, 2.5), mvn.f64, [1.0, 2.0]),
    (lambda: mvn.arange(0, 1, 0.1), mvn.f64, [i * 0.1 for i in range(10)]),
    (lambda: mvn.arange(2**63 - 3, 2**63 - 1), mvn.i64, [2**63 - 3, 2**63 - 2]),
    (lambda: mvn.arange(-2**63, -2**63 + 4, 3), mvn.i64, [-2**63, -2**63 + 3]),
])
def test_creation_values(call, dtype, values):
    a = call()
    assert a.dtype is dtype
    assert a.tolist() == values


# Shapes without dimensions or with extents of 0 make arrays as NumPy's do.
@pytest.mark.parametrize("shape", [(), [], 0, (0,), (3, 0), [2, 0, 4], (0, 0), (0, 1, 1)])
@pytest.mark.parametrize("make, numpy_make", [
    (lambda s, d: mvn.zeros(s, dtype=d), lambda s, t: np.zeros(s, dtype=t)),
    (lambda s, d: mvn.ones(s, dtype=d), lambda s, t: np.ones(s, dtype=t)),
    (lambda s, d: mvn.empty(s, dtype=d), lambda s, t: np.zeros(s, dtype=t)),
    (lambda s, d: mvn.full(s, True if d is mvn.bool else 2, dtype=d),
     lambda s, t: np.full(s, True if t is np.bool_ else 2, dtype=t)),
])
@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
def test_degenerate_shapes_as_numpy(make, numpy_make, shape, dtype):
    want = numpy_make(shape, NP_TYPE[dtype.name])
    a = make(shape, dtype)
    assert a.dtype is dtype
    assert (a.shape, a.ndim, a.size) == (want.shape, want.ndim, want.size)
    assert a.strides == tuple(s // want.itemsize for s in want.strides)
    assert a.tolist() == want.tolist()
    assert np.array_equal(np.asarray(a), want)


# An empty range is an array of length 0. A step of False or 0.0, and a NaN
# bound, count nothing (NumPy refuses them instead).
@pytest.mark.parametrize("args, dtype, numpy_too", [
    ((0,), mvn.i64, True),
    ((5, 1), mvn.i64, True),
    ((5, 5), mvn.i64, True),
    ((1, 5, -1), mvn.i64, True),
    ((0.0, -1.0), mvn.f64, True),
    ((2, 2.0, 0.5), mvn.f64, True),
    ((1, 5, False), mvn.i64, False),
    ((1, 5, 0.0), mvn.f64, False),
    ((0.0, math.nan), mvn.f64, False),
])
def test_empty_ranges(args, dtype, numpy_too):
    a = mvn.arange(*args)
    assert a.dtype is dtype
    assert a.shape == (0,) and a.size == 0 and a.tolist() == []
    if numpy_too:
        assert np.arange(*args).shape == (0,)


@pytest.mark.parametrize("dt", [None, mvn.f64, mvn.f32])
@pytest.mark.parametrize("fill", [-0.0, 0.0, -1.5])
def test_full_keeps_the_sign_of_zero(fill, dt):
    a = mvn.full((2, 3), fill, dtype=dt)
    assert a.dtype is (dt or mvn.f64)
    for row in a.tolist():
        assert all(v == fill and math.copysign(1, v) == math.copysign(1, fill) for v in row)
    assert repr(mvn.full(2, fill, dtype=dt)).startswith(f"array([{fill!r}, {fill!r}]")


@pytest.mark.parametrize("call, values", [
    (lambda: mvn.full(2, 0), [0, 0]),
    (lambda: mvn.full(2, 0, dtype=mvn.f64), [0.0, 0.0]),
    (lambda: mvn.full(2, False), [False, False]),
    (lambda: mvn.full(2, -0.0, dtype=mvn.i32), [0, 0]),
    (lambda: mvn.full(2, -0.0, dtype=mvn.i64), [0, 0]),
    (lambda: mvn.zeros(2), [0.0, 0.0]),
])
def test_zero_fills(call, values):
    a = call()
    assert a.tolist() == values
    assert all(math.copysign(1, v) == 1 for v in a.tolist())


class Index:
    def __index__(self):
        return 2


def test_shape_items_use_index_protocol():
    assert mvn.zeros((Index(), 1)).shape == (2, 1)


@pytest.mark.parametrize("call, exc, message", [
    (lambda: mvn.zeros(-1), ValueError, "dimensions must be positive"),
    (lambda: mvn.zeros(2.0), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros("3"), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(None), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(range(3)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros((2.0,)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros((2.0, 3)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros((2, "3")), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(["a"]), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.ones([2, None]), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.arange(6).reshape((3, 2.0)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(2**64), RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (lambda: mvn.zeros((-1,), dtype="bad"), ValueError, "dimensions must be positive"),
    (lambda: mvn.full(2, "x"), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(2, None), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(2, 1j), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(-1, "x"), ValueError, "dimensions must be positive"),
    (lambda: mvn.full(2, "x", dtype="bad"), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(2, 1, dtype="bad"), TypeError, "dtype must be one of"),
    (lambda: mvn.full(2, 2.5, dtype=mvn.i64), TypeError, "cannot convert non-integral float to i64"),
    (lambda: mvn.full(2, 2.5, dtype=mvn.i32), TypeError, "cannot convert non-integral float to i32"),
    (lambda: mvn.full(2, math.nan, dtype=mvn.i32), TypeError, "cannot convert non-integral float to i32"),
    (lambda: mvn.full(2, math.inf, dtype=mvn.i64), OverflowError, None),
    (lambda: mvn.full(2, 1e20, dtype=mvn.i64), OverflowError, None),
    (lambda: mvn.full(2, 1, dtype=mvn.bool), RuntimeError, "cannot convert 1 to bool"),
    (lambda: mvn.full(2, 0, dtype=mvn.bool), RuntimeError, "cannot convert 0 to bool"),
    (lambda: mvn.full(2, 0.5, dtype=mvn.bool), RuntimeError, "cannot convert 0.5 to bool"),
    (lambda: mvn.full(2, 2**64), RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (lambda: mvn.full(2, 2**63, dtype=mvn.i32), RuntimeError, "cannot convert 9223372036854775808 to i32"),
    (lambda: mvn.full(2, 10**400, dtype=mvn.f32), RuntimeError, "cannot convert an int of 1329 bits to f32"),
    (lambda: mvn.arange(2**63), RuntimeError, "cannot convert 9223372036854775808 to i64"),
    (lambda: mvn.arange(0.5, 10**400), RuntimeError, "cannot convert an int of 1329 bits to f64"),
    (lambda: mvn.arange(1, 5, 0), ValueError, "arange step cannot be 0"),
    (lambda: mvn.arange("a"), TypeError, "arange arguments must be numbers"),
    (lambda: mvn.arange(None), TypeError, "arange arguments must be numbers"),
    (lambda: mvn.arange(1, None, "x"), TypeError, "arange arguments must be numbers"),
])
def test_creation_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert str(info.value) == message or str(info.value).startswith(message)


# Sizes beyond what memory can address are a ValueError; memory the system
# refuses a MemoryError (2**45 eight-byte elements, 256 TiB, lie beyond any
# x86-64 or aarch64 user address space). Either names the function, the shape
# and the element type.
TOO_LARGE = "its size exceeds the address space"
REFUSED = "not enough memory for "


@pytest.mark.parametrize("call, exc, message, reason", [
    (lambda: mvn.zeros((2**32, 2**32)), ValueError, "zeros: cannot allocate an array of shape (4294967296, 4294967296) "
     "and type f64", TOO_LARGE),
    (lambda: mvn.zeros((2**40, 2**40)), ValueError, "zeros: cannot allocate an array of shape "
     "(1099511627776, 1099511627776) and type f64", TOO_LARGE),
    (lambda: mvn.zeros(2**62), ValueError, "zeros: cannot allocate an array of shape (4611686018427387904,) "
     "and type f64", TOO_LARGE),
    (lambda: mvn.zeros((2**62,), dtype=mvn.bool), MemoryError, "zeros: cannot allocate an array of shape "
     "(4611686018427387904,) and type bool", REFUSED + "4 EiB"),
    (lambda: mvn.zeros(2**45), MemoryError, "zeros: cannot allocate an array of shape (35184372088832,) "
     "and type f64", REFUSED + "256 TiB"),
    (lambda: mvn.ones((2**31, 2**31, 4), dtype=mvn.bool), ValueError, "ones: cannot allocate an array of shape "
     "(2147483648, 2147483648, 4) and type bool", TOO_LARGE),
    (lambda: mvn.ones((2**23, 2**23), dtype=mvn.i64), MemoryError, "ones: cannot allocate an array of shape "
     "(8388608, 8388608) and type i64", REFUSED + "512 TiB"),
    (lambda: mvn.empty((2**45, 1), dtype=mvn.f64), MemoryError, "empty: cannot allocate an array of shape "
     "(35184372088832, 1) and type f64", REFUSED + "256 TiB"),
    (lambda: mvn.full((2**40, 2**40), 1.5), ValueError, "full: cannot allocate an array of shape "
     "(1099511627776, 1099511627776) and type f64", TOO_LARGE),
    (lambda: mvn.full(2**46, 7, dtype=mvn.i32), MemoryError, "full: cannot allocate an array of shape "
     "(70368744177664,) and type i32", REFUSED + "256 TiB"),
    (lambda: mvn.arange(0, 1, 1e-300), ValueError, "arange: cannot allocate an array of shape (1e+300,) and type f64",
     TOO_LARGE),
    (lambda: mvn.arange(0.0, 1e300, 1e-300), ValueError, "arange: cannot allocate an array of shape (inf,) "
     "and type f64", TOO_LARGE),
    (lambda: mvn.arange(0.0, math.inf), ValueError, "arange: cannot allocate an array of shape (inf,) and type f64",
     TOO_LARGE),
    (lambda: mvn.arange(-2**63, 2**63 - 1), ValueError, "arange: cannot allocate an array of shape "
     "(18446744073709551615,) and type i64", TOO_LARGE),
    (lambda: mvn.arange(2**62).reshape((2**40, 2**40)), ValueError, "arange: cannot allocate an array of shape "
     "(4611686018427387904,) and type i64", TOO_LARGE),
    (lambda: mvn.arange(1, 2**45 + 1), MemoryError, "arange: cannot allocate an array of shape (35184372088832,) "
     "and type i64", REFUSED + "256 TiB"),
    (lambda: mvn.ones(3).reshape((2**40, 2**40)), ValueError, "Array.reshape: cannot allocate an array of shape "
     "(1099511627776, 1099511627776) and type f64", TOO_LARGE),
    (lambda: mvn.ones(3, dtype=mvn.f32).reshape([2**23, 2**23]), MemoryError, "Array.reshape: cannot allocate an "
     "array of shape (8388608, 8388608) and type f32", REFUSED + "256 TiB"),
])
def test_sizes_that_cannot_exist_are_refused(call, exc, message, reason, heap_growth):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == f"{message} ({reason})"
    # Nothing of the failed call stays behind.
    assert heap_growth(call, exc) < 512


def test_a_refused_reshape_leaves_its_array_alone():
    a = mvn.arange(6)
    with pytest.raises(ValueError, match=r"^Array\.reshape: cannot allocate"):
        a.reshape((2**40, 2**40, 2))
    assert a.shape == (6,) and a.tolist() == [0, 1, 2, 3, 4, 5]
