import itertools
import math

import numpy as np
import pytest

import morvane as mvn


@pytest.fixture
def a():
    return mvn.arange(6).reshape((2, 3))


@pytest.fixture
def b():
    return mvn.arange(5)


@pytest.mark.parametrize("key, expected", [
    ((1, 2), 5),
    ((-1, -1), 5),
    ((True, 0), 3),
    (1, [3, 4, 5]),
    ((slice(None), 1), [1, 4]),
    ((slice(None), slice(None, None, 2)), [[0, 2], [3, 5]]),
    (slice(None, None, -1), [[3, 4, 5], [0, 1, 2]]),
    ((slice(None, None, -1), slice(None, None, -2)), [[5, 3], [2, 0]]),
    ((0, slice(1, None)), [1, 2]),
    ((slice(-1, None), slice(-2, 100)), [[4, 5]]),
])
def test_getitem_2d(a, key, expected):
    result = a[key]
    assert (result.tolist() if isinstance(result, mvn.Array) else result) == expected


@pytest.mark.parametrize("key, expected", [
    (slice(4, -10, -1), [4, 3, 2, 1, 0]),
    (slice(None, None, -2), [4, 2, 0]),
    (slice(-100, 2), [0, 1]),
    (slice(1, None, 2**62), [1]),
    (slice(None, None, -2**62), [4]),
    (slice(2**70, None, -1), [4, 3, 2, 1, 0]),
    (slice(-2**70, None), [0, 1, 2, 3, 4]),
    (True, 1),
    (-5, 0),
])
def test_getitem_1d(b, key, expected):
    result = b[key]
    assert (result.tolist() if isinstance(result, mvn.Array) else result) == expected


def python_select(nested, key):
    """The selection Python's own list slicing makes from a nested list."""
    if not key:
        return nested
    head, rest = key[0], key[1:]
    if isinstance(head, int):
        return python_select(nested[head], rest)
    return [python_select(item, rest) for item in nested[head]]


def check_against_python(a, key):
    """a[key] gives what Python gives for the same key on a.tolist()."""
    expected = python_select(a.tolist(), key)
    if len(key) == a.ndim and all(isinstance(k, int) for k in key):
        assert a[key] == expected
        return
    got = a[key]
    assert got.tolist() == expected
    assert got.shape == np.asarray(a)[key].shape


# Steps near 2**63 (larger ones are clamped to 2**63 - 1) that select one
# element in some dimensions, alone and together with ordinary steps.
HUGE = 2**63 - 1


@pytest.mark.parametrize("shape, key", [
    ((2, 3), (slice(None, None, HUGE), 0)),
    ((2, 3), (slice(None, None, HUGE), slice(None))),
    ((2, 3), (slice(None, None, 2**62), 0)),
    ((2, 3), (slice(None, None, -HUGE), 0)),
    ((2, 3), (slice(None, None, -2**63), 0)),
    ((2, 3), (slice(None, None, 2**70), slice(None, None, -2**70))),
    ((2, 3), (slice(None, None, HUGE), slice(None, None, HUGE))),
    ((2, 3), (slice(None, None, -HUGE), slice(None, None, -HUGE))),
    ((2, 3), (slice(None), slice(None, None, HUGE))),
    ((2, 3), (slice(None, None, -1), slice(None, None, -HUGE))),
    ((2, 3), (slice(1, None, 2**62), slice(1, None, 2**62))),
    ((2, 3), (1, slice(2, None, -2**62))),
    ((5,), slice(2, None, HUGE)),
    ((5,), slice(None, None, -2**63)),
    ((5,), slice(-1, None, HUGE)),
    ((5,), slice(3, -100, -HUGE)),
    ((2, 3, 4), (slice(None, None, HUGE), 1, slice(None, None, -2**63))),
    ((2, 3, 4), (1, slice(None, None, 2**62), slice(None, None, 2**62))),
    ((2, 3, 4), (slice(None, None, -2**63), slice(None, None, 2), slice(1, None, HUGE))),
    ((2, 3, 4), (slice(None), slice(None, None, -HUGE), slice(None, None, -1))),
])
def test_getitem_huge_steps(shape, key):
    size = 1
    for extent in shape:
        size *= extent
    check_against_python(mvn.arange(size).reshape(shape), key if isinstance(key, tuple) else (key,))


def slices(starts, stops, steps):
    return [slice(*bounds) for bounds in itertools.product(starts, stops, steps)]


HUGE_STEPS = [2**62, -2**62, HUGE, -HUGE, -2**63, 2**70, -2**70]
ONE_DIM_SLICES = slices([None, 0, 1, -1, -2**70, 2**70], [None, 1, -1, 2**70, -2**70],
                        [None, 1, 2, -1, -3] + HUGE_STEPS)
FEW_SLICES = slices([None, 1, -1], [None, -2**70], [None, 2, -1] + HUGE_STEPS[:5])
FEWER_SLICES = slices([None, 1], [None], [None, -1, HUGE, -2**63])


@pytest.mark.parametrize("dt", [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
@pytest.mark.parametrize("shape, components", [
    ((5,), ONE_DIM_SLICES),
    ((2, 3), FEW_SLICES + [0, -1]),
    ((3, 2, 4), FEWER_SLICES + [0, -1]),
])
def test_every_key_selects_what_python_does(dt, shape, components):
    size = 1
    for extent in shape:
        size *= extent
    a = mvn.arange(size).reshape(shape).astype(dt)
    for count in range(1, len(shape) + 1):
        for key in itertools.product(components, repeat=count):
            check_against_python(a, key)


def test_scalar_types():
    assert type(mvn.full(2, 1.5, dtype=mvn.f32)[0]) is float
    assert type(mvn.full(2, True)[1]) is bool
    assert type(mvn.full((2, 2), 3, dtype=mvn.i32)[1, 1]) is int


@pytest.mark.parametrize("key, exc, message", [
    ((2, 0), IndexError, "index out of bounds"),
    ((0, -4), IndexError, "index out of bounds"),
    ((0, 0, 0), IndexError, "too many indices"),
    ((1.0,), TypeError, "indices must be integers or slices"),
    ([0, 1], TypeError, "indices must be integers or slices"),
    (None, TypeError, "indices must be integers or slices"),
    (Ellipsis, TypeError, "indices must be integers or slices"),
    ((slice(None), 2**70), RuntimeError, "cannot convert 1180591620717411303424 to i64"),
    ((0, -2**63 - 1), RuntimeError, "cannot convert -9223372036854775809 to i64"),
    (slice(None, None, 0), ValueError, None),
    (slice("a", None), TypeError, None),
])
def test_getitem_errors(a, key, exc, message):
    with pytest.raises(exc) as info:
        a[key]
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("select", [lambda b: b[5:], lambda b: b[2**70:], lambda b: b[:-2**70], lambda b: b[3:-1:-1],
                                    lambda b: b[5:5], lambda b: b[2:1], lambda b: b[::-1][:0], lambda b: b[:0][::-1]])
def test_empty_selections(b, select):
    got = select(b)
    assert got.shape == (0,) and got.tolist() == [] and got.dtype is b.dtype


# Arrays with an extent of 0, and of no dimensions, against NumPy's indexing.
@pytest.mark.parametrize("shape, key", [
    ((3, 0), (slice(None),)),
    ((3, 0), (1,)),
    ((3, 0), (-3, slice(None, None, -1))),
    ((3, 0), (slice(1, None), slice(5))),
    ((0, 3), (slice(None), 2)),
    ((0, 3), (slice(None, None, -2),)),
    ((2, 0, 4), (slice(None), slice(None), 3)),
    ((2, 0, 4), (1, slice(None), slice(1, 2))),
    ((0,), (slice(None),)),
    ((0,), (slice(-5, 5, 2),)),
    ((), ()),
    ((2, 3), (slice(1, 1), slice(None))),
    ((2, 3), (slice(None), slice(2, 0))),
    ((2, 3), (0, slice(3, None))),
])
@pytest.mark.parametrize("dt", [mvn.f32, mvn.i64, mvn.bool])
def test_degenerate_selections_as_numpy(shape, key, dt):
    a = mvn.ones(shape, dtype=dt)
    want = np.ones(shape, dtype=np.asarray(a).dtype)[key]
    got = a[key]
    if isinstance(got, mvn.Array):
        assert got.shape == want.shape and got.dtype is dt and got.tolist() == want.tolist()
    else:
        assert want.shape == () and type(got) is type(want.item()) and got == want.item()


@pytest.mark.parametrize("shape, key", [((3, 0), (3,)), ((0, 3), (0,)), ((0,), (-1,)), ((0, 0), (0, 0))])
def test_integers_beyond_an_extent_of_zero(shape, key):
    with pytest.raises(IndexError, match="^index out of bounds$"):
        mvn.zeros(shape)[key]
    with pytest.raises(IndexError):
        np.zeros(shape)[key]


def test_no_dimensions():
    a = mvn.full((), 5)
    assert a[()] == 5 and type(a[()]) is int
    for key in (0, slice(None), (0,)):
        with pytest.raises(IndexError, match="^too many indices$"):
            a[key]
    a[()] = 7
    assert a[()] == 7 and a.tolist() == 7
    assert mvn.full((), 1.5, dtype=mvn.f32)[()] == 1.5


# Assigning to a selection of no element changes nothing; the value and the
# integer components are still checked as for one element.
@pytest.mark.parametrize("shape, key", [
    ((5,), slice(5, 5)),
    ((5,), slice(2, 1)),
    ((5,), slice(3, 4, -1)),
    ((2, 3), (slice(None), slice(3, None))),
    ((2, 3), (1, slice(2, 2))),
    ((3, 0), (1,)),
    ((3, 0), ()),
    ((0,), slice(None)),
])
def test_assigning_to_nothing(shape, key):
    a = mvn.arange(int(np.prod(shape))).reshape(shape)
    before = (a.shape, a.tolist())
    a[key] = 9
    assert (a.shape, a.tolist()) == before


@pytest.mark.parametrize("key, value, exc, message", [
    (slice(0, 0), "x", TypeError, "assignment value must be a scalar"),
    (slice(0, 0), 1.5, RuntimeError, "cannot convert 1.5 to i64"),
    (slice(0, 0), 2**64, RuntimeError, "cannot convert 18446744073709551616 to i64"),
    ((5, slice(0, 0)), 1, IndexError, "index out of bounds"),
    ((slice(0, 0), 0, 0), 1, IndexError, "too many indices"),
])
def test_assigning_to_nothing_checks_what_it_would_store(key, value, exc, message):
    a = mvn.arange(6).reshape((2, 3))
    with pytest.raises(exc, match=f"^{message}$"):
        a[key] = value
    assert a.tolist() == [[0, 1, 2], [3, 4, 5]]


def test_selection_is_a_copy(a):
    row = a[1]
    row[0] = 100
    assert a[1, 0] == 3


@pytest.mark.parametrize("dt, value, expected", [
    (mvn.f64, 7.9, 7.9),
    (mvn.f64, 2, 2.0),
    (mvn.f32, 0.1, 0.10000000149011612),
    (mvn.i64, True, 1),
    (mvn.i64, -2**63, -2**63),
    (mvn.i32, 2**40 + 3, 3),
    (mvn.bool, True, True),
])
def test_setitem_stores(dt, value, expected):
    a = mvn.zeros((2, 3), dtype=dt)
    view = memoryview(a)
    a[1, 2] = value
    assert a[1, 2] == expected
    assert view[1, 2] == a[1, 2]  # written in place


@pytest.mark.parametrize("dt, key, value, exc, message", [
    (mvn.i64, (1, 2), 7.9, RuntimeError, "cannot convert 7.9 to i64"),
    (mvn.i64, (0, 0), 2.7, RuntimeError, "cannot convert 2.7 to i64"),
    (mvn.i32, (0, 0), 2.0, RuntimeError, "cannot convert 2.0 to i32"),
    (mvn.i32, (0, 0), math.nan, RuntimeError, "cannot convert nan to i32"),
    (mvn.bool, (0, 0), 1, RuntimeError, "cannot convert 1 to bool"),
    (mvn.bool, (0, 0), 0.0, RuntimeError, "cannot convert 0.0 to bool"),
    (mvn.f64, (0, 0), 10**400, RuntimeError, "cannot convert an int of 1329 bits to f64"),
    (mvn.f32, (0, 0), -2**1024, RuntimeError, "cannot convert an int of 1025 bits to f32"),
    (mvn.i64, 1, 0, TypeError, "slice assignment is not supported yet"),
    (mvn.i64, (slice(0, 1), 0), "x", TypeError, "slice assignment is not supported yet"),
    (mvn.i64, (0, 0), [1], TypeError, "assignment value must be a scalar"),
    (mvn.i64, (0, 0), None, TypeError, "assignment value must be a scalar"),
    (mvn.i64, (5, 0), 1, IndexError, "index out of bounds"),
    (mvn.i32, (5, 0), 2.5, IndexError, "index out of bounds"),  # bounds come before the value's conversion
    (mvn.i64, (5, 0), "x", TypeError, "assignment value must be a scalar"),
    (mvn.i64, (0, 0, 0), 1, IndexError, "too many indices"),
    (mvn.i64, (0, 0), 2**64, RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (mvn.i32, (0, 0), 2**63, RuntimeError, "cannot convert 9223372036854775808 to i32"),
    (mvn.i64, (slice(None, None, 2**63 - 1), 0), 7, TypeError, "slice assignment is not supported yet"),
    (mvn.i64, (slice(None, None, -2**63), 0), 7, TypeError, "slice assignment is not supported yet"),
    (mvn.i64, (0, slice(2, None, 2**62)), 7, TypeError, "slice assignment is not supported yet"),
    (mvn.f64, (slice(None, None, 2**70), slice(None, None, -2**70)), 7.0, TypeError,
     "slice assignment is not supported yet"),
])
def test_setitem_errors_leave_array_unchanged(dt, key, value, exc, message):
    a = mvn.zeros((2, 3), dtype=dt)
    before = a.tolist()
    with pytest.raises(exc) as info:
        a[key] = value
    if message:
        assert str(info.value) == message
    assert a.tolist() == before
