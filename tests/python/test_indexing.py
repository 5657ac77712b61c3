import itertools
import math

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
    first = expected
    while isinstance(first, list) and first:
        first = first[0]
    if first == []:
        with pytest.raises(ValueError, match="^zero-length slices are not supported yet$"):
            a[key]
    else:
        assert a[key].tolist() == expected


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
    ((slice(0, 0),), ValueError, "zero-length slices are not supported yet"),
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


@pytest.mark.parametrize("key", [slice(5, None), slice(2**70, None), slice(None, -2**70), slice(3, -1, -1)])
def test_empty_selections_are_refused(b, key):
    with pytest.raises(ValueError, match="^zero-length slices are not supported yet$"):
        b[key]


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
