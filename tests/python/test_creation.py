import math

import pytest

import morvane as mvn


@pytest.mark.parametrize("call, dtype, values", [
    (lambda: mvn.zeros(3), mvn.f64, [0.0, 0.0, 0.0]),
    (lambda: mvn.zeros((2, 3), dtype=mvn.i32), mvn.i32, [[0, 0, 0], [0, 0, 0]]),
    (lambda: mvn.zeros([1, 2], dtype=mvn.bool), mvn.bool, [[False, False]]),
    (lambda: mvn.empty((2, 2)), mvn.f64, [[0.0, 0.0], [0.0, 0.0]]),
    (lambda: mvn.ones(2, dtype=mvn.bool), mvn.bool, [True, True]),
    (lambda: mvn.ones((1, 2), dtype=mvn.f32), mvn.f32, [[1.0, 1.0]]),
    (lambda: mvn.ones(True), mvn.f64, [1.0]),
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
    (lambda: mvn.zeros(0), ValueError, "dimensions must be positive"),
    (lambda: mvn.zeros((2, 0)), ValueError, "dimensions must be positive"),
    (lambda: mvn.zeros(-1), ValueError, "dimensions must be positive"),
    (lambda: mvn.zeros(False), ValueError, "dimensions must be positive"),
    (lambda: mvn.zeros(()), ValueError, "Array: shape cannot be empty"),
    (lambda: mvn.zeros([]), ValueError, "Array: shape cannot be empty"),
    (lambda: mvn.zeros(2.0), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros("3"), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(None), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros(range(3)), TypeError, "shape must be an int or a sequence of ints"),
    (lambda: mvn.zeros((2.0,)), RuntimeError, "cannot convert 2.0 to i64"),
    (lambda: mvn.zeros((2, "3")), RuntimeError, "cannot convert an object of type str to i64"),
    (lambda: mvn.zeros(2**64), RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (lambda: mvn.zeros((0,), dtype="bad"), ValueError, "dimensions must be positive"),
    (lambda: mvn.full(2, "x"), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(2, None), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(2, 1j), TypeError, "full(): fill value must be a scalar"),
    (lambda: mvn.full(0, "x"), ValueError, "dimensions must be positive"),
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
    (lambda: mvn.arange(0), ValueError, "Array: dimension cannot be 0"),
    (lambda: mvn.arange(5, 1), ValueError, "Array: dimension cannot be 0"),
    (lambda: mvn.arange(1, 5, 0), ValueError, "arange step cannot be 0"),
    (lambda: mvn.arange(1, 5, False), ValueError, "Array: dimension cannot be 0"),
    (lambda: mvn.arange(1, 5, 0.0), ValueError, "Array: dimension cannot be 0"),
    (lambda: mvn.arange(0.0, math.nan), ValueError, "Array: dimension cannot be 0"),
    (lambda: mvn.arange("a"), TypeError, "arange arguments must be numbers"),
    (lambda: mvn.arange(None), TypeError, "arange arguments must be numbers"),
    (lambda: mvn.arange(1, None, "x"), TypeError, "arange arguments must be numbers"),
])
def test_creation_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert str(info.value) == message or str(info.value).startswith(message)


@pytest.mark.parametrize("call", [
    lambda: mvn.zeros((2**32, 2**32)),
    lambda: mvn.zeros((2**62,)),
    lambda: mvn.ones((2**31, 2**31, 4), dtype=mvn.bool),
    lambda: mvn.full((2**40, 2**40), 1.5),
    lambda: mvn.zeros(2**45),
    lambda: mvn.arange(0.0, 1e300, 1e-300),
    lambda: mvn.arange(0.0, math.inf),
    lambda: mvn.arange(-2**63, 2**63 - 1),
    lambda: mvn.arange(2**62).reshape((2**40, 2**40)),
])
def test_sizes_that_cannot_exist_are_refused(call):
    with pytest.raises((ValueError, MemoryError)):
        call()
