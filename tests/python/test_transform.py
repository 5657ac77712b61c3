import math

import pytest

import morvane as mvn

ALL = [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool]


@pytest.mark.parametrize("source, target, expected", [
    (mvn.full(2, 1.7), mvn.i64, [1, 1]),
    (mvn.arange(-1.7, 2.0, 3.4), mvn.i64, [-1, 1]),
    (mvn.arange(-1.7, 2.0, 3.4), mvn.i32, [-1, 1]),
    (mvn.arange(-1.7, 2.0, 3.4), mvn.bool, [True, True]),
    (mvn.full(1, 0.0), mvn.bool, [False]),
    (mvn.full(1, -0.0), mvn.bool, [False]),
    (mvn.full(1, math.nan), mvn.bool, [True]),
    (mvn.arange(3, -1, -3), mvn.f32, [3.0, 0.0]),
    (mvn.full(2, True).reshape(3), mvn.i64, [1, 1, 0]),
    (mvn.full(1, 2**40), mvn.i32, [0]),
    (mvn.full(1, 2**40 + 2**31), mvn.i32, [-2**31]),
    (mvn.full(1, -5, dtype=mvn.i32), mvn.i64, [-5]),
    (mvn.full(1, 2**53 + 1), mvn.f64, [float(2**53)]),
    (mvn.full(1, 0.1), mvn.f32, [0.10000000149011612]),
    (mvn.full(1, 0.1, dtype=mvn.f32), mvn.f64, [0.10000000149011612]),
    (mvn.full(1, 1e300), mvn.f32, [math.inf]),
    # Values without an integer counterpart give the target's most negative value.
    (mvn.full(3, math.nan), mvn.i64, [-2**63] * 3),
    (mvn.full(1, math.inf), mvn.i32, [-2**31]),
    (mvn.full(1, -1e300), mvn.i64, [-2**63]),
    (mvn.full(1, 3e9), mvn.i32, [-2**31]),
    (mvn.full(1, 2147483647.9), mvn.i32, [2147483647]),
    (mvn.full(1, 9.3e18, dtype=mvn.f32), mvn.i64, [-2**63]),
])
def test_astype_conversion_table(source, target, expected):
    out = source.astype(target)
    assert out.dtype is target
    assert out.tolist() == expected


@pytest.mark.parametrize("dt", ALL)
def test_copy_and_same_type_astype_are_independent(dt):
    np = pytest.importorskip("numpy")
    a = mvn.ones((2, 2), dtype=dt)
    for b in (a.copy(), a.astype(dt)):
        assert b is not a
        assert b.tolist() == a.tolist() and b.dtype is a.dtype and b.shape == a.shape
        np.asarray(b)[0, 0] = 0
        assert a.tolist()[0][0] in (1, True)


# Reshaping keeps the flat prefix and pads with zeros whatever the shapes:
# shape () holds the first element, a shape of size 0 none.
@pytest.mark.parametrize("source, shape, want_shape, want", [
    (lambda: mvn.arange(6), (), (), 0),
    (lambda: mvn.arange(6) + 4, [], (), 4),
    (lambda: mvn.full((), 7), (3,), (3,), [7, 0, 0]),
    (lambda: mvn.full((), 7), (1, 1), (1, 1), [[7]]),
    (lambda: mvn.full((), 7), (), (), 7),
    (lambda: mvn.arange(0), (2,), (2,), [0, 0]),
    (lambda: mvn.arange(0), (), (), 0),
    (lambda: mvn.arange(6), 0, (0,), []),
    (lambda: mvn.arange(6), (2, 0, 3), (2, 0, 3), [[], []]),
    (lambda: mvn.zeros((3, 0), dtype=mvn.i64), [0, 4], (0, 4), []),
    (lambda: mvn.zeros((3, 0), dtype=mvn.i64), (2, 2), (2, 2), [[0, 0], [0, 0]]),
])
def test_reshape_to_and_from_degenerate_shapes(source, shape, want_shape, want):
    a = source()
    before = a.tolist()
    b = a.reshape(shape)
    assert b.shape == want_shape and b.dtype is a.dtype and b.tolist() == want
    assert a.tolist() == before


ONE = {"f32": 1.0, "f64": 1.0, "i32": 1, "i64": 1, "bool": True}


@pytest.mark.parametrize("source, shape", [(lambda d: mvn.ones((), dtype=d), ()),
                                           (lambda d: mvn.arange(0).astype(d), (0,))])
@pytest.mark.parametrize("dt", ALL)
def test_copy_and_astype_keep_degenerate_shapes(source, shape, dt):
    a = source(dt)
    for b, name in [(a.copy(), dt.name)] + [(a.astype(other), other.name) for other in ALL]:
        assert b is not a and b.dtype.name == name and b.shape == shape and b.strides == a.strides
        assert b.tolist() == (ONE[name] if shape == () else [])


def test_reshape():
    a = mvn.arange(6)
    assert a.reshape((2, 3)).tolist() == [[0, 1, 2], [3, 4, 5]]
    assert a.reshape((2, 3)).reshape(6).tolist() == [0, 1, 2, 3, 4, 5]
    assert a.reshape([3, 2]).strides == (2, 1)
    assert a.reshape((2, 4)).tolist() == [[0, 1, 2, 3], [4, 5, 0, 0]]
    assert a.reshape((2, 2)).tolist() == [[0, 1], [2, 3]]
    assert a.reshape((1, 1, 6, 1)).shape == (1, 1, 6, 1)
    assert a.tolist() == [0, 1, 2, 3, 4, 5]
    assert mvn.full(2, 1.5, dtype=mvn.f32).reshape(3).tolist() == [1.5, 1.5, 0.0]


@pytest.mark.parametrize("call, exc, message", [
    (lambda a: a.reshape((2, -3)), ValueError, "dimensions must be positive"),
    (lambda a: a.reshape("2"), TypeError, "shape must be an int or a sequence of ints"),
    (lambda a: a.reshape((2**40, 2**40)), ValueError, None),
    (lambda a: a.astype(None), TypeError, "astype() requires a dtype"),
    (lambda a: a.astype("float16"), TypeError, "dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_"),
])
def test_transform_errors(call, exc, message):
    a = mvn.arange(6)
    with pytest.raises(exc) as info:
        call(a)
    if message:
        assert str(info.value) == message
    assert a.tolist() == [0, 1, 2, 3, 4, 5]


def test_bool_bytes_written_through_buffer_read_as_true():
    b = mvn.zeros(3, dtype=mvn.bool)
    memoryview(b).cast("B")[1] = 7
    assert b.tolist() == [False, True, False]
    assert b.astype(mvn.i64).tolist() == [0, 1, 0]
    assert b.astype(mvn.f64).tolist() == [0.0, 1.0, 0.0]
    assert b.astype(mvn.bool).tolist() == [False, True, False]
