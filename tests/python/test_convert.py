import array as pyarray
import math
import struct

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")


@pytest.mark.parametrize("data, dtype, shape, values", [
    ([1, 2, 3], mvn.i64, (3,), [1, 2, 3]),
    ([1, 2.5], mvn.f64, (2,), [1.0, 2.5]),
    ([True, False], mvn.bool, (2,), [True, False]),
    ([True, 2], mvn.i64, (2,), [1, 2]),
    ([[1, 2], [3, 4]], mvn.i64, (2, 2), [[1, 2], [3, 4]]),
    (((1, 2), (3, 4)), mvn.i64, (2, 2), [[1, 2], [3, 4]]),
    ([[[1.5]], [[2]]], mvn.f64, (2, 1, 1), [[[1.5]], [[2.0]]]),
    ([2**63 - 1, -2**63], mvn.i64, (2,), [2**63 - 1, -2**63]),
])
def test_nested_inference(data, dtype, shape, values):
    a = mvn.array(data)
    assert a.dtype is dtype and a.shape == shape and a.tolist() == values


@pytest.mark.parametrize("data, dtype, values", [
    ([2.0, -3.0], mvn.i32, [2, -3]),
    ([2**40 + 7], mvn.i32, [7]),
    ([1e15], mvn.i32, [-1530494976]),  # low 32 bits of 10**15
    ([True, 3], mvn.f32, [1.0, 3.0]),
    ([0.1], mvn.f32, [0.10000000149011612]),
    ([True, False], mvn.bool, [True, False]),
    ([1, True], mvn.i32, [1, 1]),
    ([2**53 + 1], mvn.f64, [float(2**53)]),
])
def test_nested_with_dtype(data, dtype, values):
    a = mvn.array(data, dtype=dtype)
    assert a.dtype is dtype and a.tolist() == values


class Seq(list):
    pass


def test_sequence_subclasses():
    assert mvn.array(Seq([Seq([1, 2]), (3, 4)])).tolist() == [[1, 2], [3, 4]]


@pytest.mark.parametrize("data, dtype, exc, message", [
    ([[1, 2], [3]], None, ValueError, "ragged nested sequence"),
    ([[1, 2], 3], None, ValueError, "ragged nested sequence"),
    ([1, [2, 3]], None, ValueError, "ragged nested sequence"),
    ([[1], [[2]]], None, ValueError, "ragged nested sequence"),
    (None, None, TypeError, "expected a sequence, buffer, or morvane Array"),
    ("abc", None, TypeError, "expected a sequence, buffer, or morvane Array"),
    (["a"], None, TypeError, "morvane arrays only support bool, int and float elements"),
    ([None], None, TypeError, "morvane arrays only support bool, int and float elements"),
    ([1j], None, TypeError, "morvane arrays only support bool, int and float elements"),
    ([1.5], mvn.i32, TypeError, "cannot convert non-integral float to integer dtype"),
    ([math.nan], mvn.i64, TypeError, "cannot convert non-integral float to integer dtype"),
    ([1e20], mvn.i64, (ValueError, OverflowError), None),
    ([math.inf], mvn.i32, (ValueError, OverflowError, TypeError), None),
    ([1, 0], mvn.bool, RuntimeError, "cannot convert 1 to bool"),
    ([2**64], None, RuntimeError, "cannot convert 18446744073709551616 to i64"),
    ([10**400], mvn.f64, RuntimeError, "cannot convert an int of 1329 bits to f64"),
    ([1], "F32", TypeError, "dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_"),
    (5, "float16", TypeError, "dtype must be one of"),
])
def test_nested_errors(data, dtype, exc, message):
    with pytest.raises(exc) as info:
        mvn.array(data, dtype=dtype)
    if message:
        assert str(info.value).startswith(message)


class Loud(int):
    def __repr__(self):
        raise AssertionError("a subclass's repr is not run")


@pytest.mark.parametrize("call, message", [
    (lambda: mvn.array([1, 2], dtype=mvn.bool), "cannot convert 1 to bool"),
    (lambda: mvn.array([True, 2], dtype=mvn.bool), "cannot convert 2 to bool"),
    (lambda: mvn.array([[False], [0.0]], dtype=mvn.bool), "cannot convert 0.0 to bool"),
    (lambda: mvn.array([2**63]), "cannot convert 9223372036854775808 to i64"),
    (lambda: mvn.array([[0], [-2**63 - 1]]), "cannot convert -9223372036854775809 to i64"),
    (lambda: mvn.array([2**63], dtype=mvn.i32), "cannot convert 9223372036854775808 to i32"),
    (lambda: mvn.array([Loud(2**64)]), "cannot convert 18446744073709551616 to i64"),
    (lambda: mvn.array([[1.0], [10**400]], dtype=mvn.f32), "cannot convert an int of 1329 bits to f32"),
    (lambda: mvn.array([10**5000]), "cannot convert an int of 16610 bits to i64"),  # past the digit limit
    (lambda: mvn.arange(2) + 2**63, "cannot convert 9223372036854775808 to i64"),
    (lambda: 2**64 * mvn.ones(1), "cannot convert 18446744073709551616 to i64"),
])
def test_conversion_failures_name_the_value_and_the_target(call, message):
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == message


# ---- one rule for a Python number becoming an element -------------------------------------

NUMBERS = [True, False, 0, -1, 7, 2**31 + 5, 2**63 - 1, -2**63, 2**63, -2**63 - 1, 10**400,
           2.0, -0.0, 2.5, -7.5, 2.0**62, 1e20, math.inf, math.nan]


def stored(make):
    """The element a call stores, as (type, repr), or the error it raises."""
    try:
        value = make().tolist()[0]
    except Exception as e:  # noqa: BLE001 - the refusal is the outcome compared
        return type(e), str(e)
    return type(value), repr(value)


def assigned(x, dtype):
    a = mvn.zeros(1, dtype=dtype)
    a[0] = x
    return a


@pytest.mark.parametrize("dtype", [mvn.bool, mvn.i32, mvn.i64, mvn.f32, mvn.f64])
@pytest.mark.parametrize("x", NUMBERS, ids=repr)
def test_one_rule_for_a_python_number_becoming_an_element(x, dtype):
    by_list = stored(lambda: mvn.array([x], dtype=dtype))
    by_fill = stored(lambda: mvn.full(1, x, dtype=dtype))
    by_item = stored(lambda: assigned(x, dtype))
    float_to_integer = type(x) is float and dtype in (mvn.i32, mvn.i64)
    if float_to_integer and by_list[0] is TypeError:
        # Only the wording differs: full names the integer type.
        assert by_list == (TypeError, "cannot convert non-integral float to integer dtype")
        assert by_fill == (TypeError, f"cannot convert non-integral float to {dtype.name}")
    else:
        assert by_fill == by_list
    if float_to_integer:
        # An assignment reads no float as an integer, whatever its value.
        assert by_item == (RuntimeError, f"cannot convert {x!r} to {dtype.name}")
    else:
        assert by_item == by_list


def test_self_containing_and_deep_lists_raise_cleanly():
    loop = []
    loop.append(loop)
    with pytest.raises((ValueError, RecursionError)):
        mvn.array(loop)
    deep = 1.0
    for _ in range(100000):
        deep = [deep]
    with pytest.raises((ValueError, RecursionError)):
        mvn.array(deep)
    # Thousands of unit dimensions round-trip.
    a = mvn.ones(1).reshape((1,) * 2000)
    assert mvn.array(a.tolist()).shape == (1,) * 2000


@pytest.mark.parametrize("dt", [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
def test_array_of_array_copies_and_converts(dt):
    a = mvn.arange(4).reshape((2, 2))
    b = mvn.array(a)
    assert b is not a and b.tolist() == a.tolist()
    c = mvn.array(a, dtype=dt)
    assert c.dtype is dt and c.tolist() == a.astype(dt).tolist()
    assert mvn.array(c, dtype=dt) is not c


def test_asarray_identity_rules():
    a = mvn.arange(3.0)
    assert mvn.asarray(a) is a
    assert mvn.asarray(a, dtype=a.dtype) is a
    b = mvn.asarray(a, dtype=mvn.f32)
    assert b is not a and b.dtype is mvn.f32
    assert mvn.array(a) is not a
    assert mvn.asarray([1, 2]).dtype is mvn.i64
    assert mvn.asarray(a, dtype="float64") is a
    with pytest.raises(TypeError, match="dtype must be one of"):
        mvn.asarray(a, dtype="F32")


@pytest.mark.parametrize("source, dtype, expected_dtype, values", [
    (bytes([1, 2, 200]), None, mvn.i32, [1, 2, 200]),
    (bytes([1, 2, 200]), mvn.f32, mvn.f32, [1.0, 2.0, 200.0]),
    (bytes([1, 2, 200]), mvn.f64, mvn.f64, [1.0, 2.0, 200.0]),
    (bytearray(b"\x00\x05"), mvn.bool, mvn.bool, [False, True]),
    (memoryview(b"ab"), None, mvn.i32, [97, 98]),
    (pyarray.array("d", [1.5, -2]), None, mvn.f64, [1.5, -2.0]),
    (pyarray.array("b", [-1, 5]), None, mvn.i32, [-1, 5]),
    (pyarray.array("H", [65535]), None, mvn.i32, [65535]),
    (pyarray.array("l", [2**40]), None, mvn.i64, [2**40]),
    (pyarray.array("i", [-7]), mvn.i64, mvn.i64, [-7]),
    (pyarray.array("f", [0.5]), None, mvn.f32, [0.5]),
    (np.array([[1, 2], [3, 4]], dtype=np.int64), None, mvn.i64, [[1, 2], [3, 4]]),
    (np.array([1, 2], dtype=np.int16), None, mvn.i32, [1, 2]),
    (np.array([2**63 - 1, 0], dtype=np.uint64), None, mvn.i64, [2**63 - 1, 0]),
    (pyarray.array("Q", [2**63 - 1]), mvn.i64, mvn.i64, [2**63 - 1]),
    (np.array([2**64 - 1], dtype=np.uint64), mvn.f64, mvn.f64, [2.0**64]),
    (np.array([2**64 - 1], dtype=np.uint64), mvn.f32, mvn.f32, [2.0**64]),
    (np.array([2**63 + 5, 2**64 - 1], dtype=np.uint64), mvn.i32, mvn.i32, [5, -1]),  # low 32 bits
    (pyarray.array("Q", [2**63, 0]), mvn.bool, mvn.bool, [True, False]),
    (np.array([2**63], dtype=">u8"), mvn.f64, mvn.f64, [2.0**63]),
    (pyarray.array("I", [3000000000, 0, 2**32 - 1]), None, mvn.i64, [3000000000, 0, 2**32 - 1]),
    (np.array([[3000000000], [7]], dtype=np.uint32), None, mvn.i64, [[3000000000], [7]]),
    (np.array([3000000000], dtype=">u4"), mvn.i64, mvn.i64, [3000000000]),
    (pyarray.array("I", [3000000000]), mvn.f64, mvn.f64, [3e9]),
    (pyarray.array("I", [3000000000]), mvn.i32, mvn.i32, [-1294967296]),  # i32 keeps the low 32 bits
    (pyarray.array("B", [255]), None, mvn.i32, [255]),
    (np.array([True, False]), None, mvn.bool, [True, False]),
    (np.array([1.0, -2.0, 65504.0, np.inf], dtype=np.float16), None, mvn.f32, [1.0, -2.0, 65504.0, math.inf]),
    (np.array([6e-8], dtype=np.float16), mvn.f64, mvn.f64, [float(np.float16(6e-8))]),
    (np.array([1.0, 2.0], dtype=">f8"), mvn.f64, mvn.f64, [1.0, 2.0]),
    (np.array([258], dtype=">i2"), mvn.i64, mvn.i64, [258]),
    (np.array([3.0, -4.0]), mvn.i32, mvn.i32, [3, -4]),
    (np.array([2.0**40 + 5]), mvn.i32, mvn.i32, [5]),
    (np.array([0.5, 0.0]), mvn.bool, mvn.bool, [True, False]),
    (np.array([7, 0], dtype=np.uint8).view(np.bool_), mvn.i64, mvn.i64, [1, 0]),
    (np.array([7, 0], dtype=np.uint8).view(np.bool_), None, mvn.bool, [True, False]),
    (np.arange(6.0).reshape(2, 3)[:, ::2], None, mvn.f64, [[0.0, 2.0], [3.0, 5.0]]),
])
def test_buffer_import(source, dtype, expected_dtype, values):
    a = mvn.array(source, dtype=dtype)
    assert a.dtype is expected_dtype
    assert a.tolist() == values


def test_buffer_import_never_shares_memory():
    n = np.arange(4.0)
    a = mvn.array(n)
    n[0] = 99
    assert a.tolist() == [0.0, 1.0, 2.0, 3.0]


@pytest.mark.parametrize("source, dtype, exc, message", [
    (np.array([1.0], dtype=">f8"), None, TypeError, "unsupported buffer format"),
    (np.array([1.0], dtype=np.longdouble), mvn.f64, TypeError, "unsupported buffer format"),
    (np.array([1.0], dtype=np.longdouble), None, TypeError, "unsupported buffer format"),
    (np.zeros(2, dtype=[("a", "<f8"), ("b", "<i4")]), mvn.f64, TypeError, "unsupported buffer format"),
    (np.array([1.5]), mvn.i64, TypeError, "cannot convert non-integral float to integer dtype"),
    (np.array([np.nan]), mvn.i32, TypeError, "cannot convert non-integral float to integer dtype"),
    (np.array([1e20]), mvn.i64, (ValueError, OverflowError), None),
    (np.array([2**63], dtype=np.uint64), None, OverflowError, "cannot convert 9223372036854775808 to i64"),
    (pyarray.array("L", [1, 2**64 - 1]), mvn.i64, OverflowError, "cannot convert 18446744073709551615 to i64"),
    (pyarray.array("Q", [2**63 + 1]), None, OverflowError, "cannot convert 9223372036854775809 to i64"),
    (memoryview(struct.pack("=QQ", 1, 2**64 - 2)).cast("N"), None, OverflowError,
     "cannot convert 18446744073709551614 to i64"),
    (np.array([0, 2**63], dtype=">u8"), mvn.i64, OverflowError, "cannot convert 9223372036854775808 to i64"),
])
def test_buffer_import_errors(source, dtype, exc, message):
    with pytest.raises(exc) as info:
        mvn.array(source, dtype=dtype)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("n", [1, 7, 16, 17, 1000])
@pytest.mark.parametrize("source, dtype, numpy_dtype", [
    (np.float64, mvn.f32, np.float32),
    (np.float32, mvn.f64, np.float64),
    (np.int64, mvn.i32, np.int32),
    (np.uint64, mvn.f32, np.float32),
    (np.int16, mvn.f64, np.float64),
    (np.float64, mvn.bool, np.bool_),
])
def test_buffer_import_converts_runs_as_single_elements(n, source, dtype, numpy_dtype):
    # Rounding to nearest, overflow to infinity and the low bits of integers,
    # at lengths that end inside and past the vector loops.
    rng = np.random.default_rng(n)
    if np.dtype(source).kind == "f":
        x = (rng.standard_normal(n) * 1e3).astype(source)
        with np.errstate(over="ignore"):
            special = np.array([np.inf, -0.0, 3.5e38, np.nan, 1e-46, 0.0, 16777217.0, -1e300]).astype(source)
        x[: min(n, special.size)] = special[: min(n, special.size)]
    else:
        info = np.iinfo(source)
        x = rng.integers(info.min, info.max, n, dtype=source, endpoint=True)
    with np.errstate(all="ignore"):
        want = x.astype(numpy_dtype)
    assert bytes(memoryview(mvn.array(x, dtype))) == want.tobytes()


@pytest.mark.parametrize("tail, dtype, exc, message", [
    ([2.5, 1e300], mvn.i64, TypeError, "cannot convert non-integral float to integer dtype"),
    ([1e300, 2.5], mvn.i32, OverflowError, "integral value out of the 64-bit integer range"),
    ([-0.0, np.nan], mvn.i64, TypeError, "cannot convert non-integral float to integer dtype"),
    ([-2.0**63, 2.0**63], mvn.i64, OverflowError, "integral value out of the 64-bit integer range"),
])
def test_the_first_element_that_cannot_convert_is_reported(tail, dtype, exc, message):
    x = np.concatenate([np.arange(1000.0), tail])
    with pytest.raises(exc, match=f"^{message}$"):
        mvn.array(x, dtype)
    u = np.concatenate([np.arange(1000, dtype=np.uint64), np.array([2**63, 2**64 - 1], np.uint64)])
    with pytest.raises(OverflowError, match="^cannot convert 9223372036854775808 to i64$"):
        mvn.array(u, mvn.i64)


def test_roundtrip_with_numpy_random():
    rng = np.random.default_rng(0)
    for dt, ndt in [(mvn.f32, np.float32), (mvn.f64, np.float64), (mvn.i32, np.int32), (mvn.i64, np.int64)]:
        n = (rng.standard_normal((3, 4, 5)) * 1000).astype(ndt)
        a = mvn.array(n)
        assert a.dtype is dt
        assert np.array_equal(np.asarray(a), n)
        assert a.tolist() == n.tolist()
        assert repr(a) == f"array({n.tolist()!r}, dtype={dt.name})"
        assert mvn.array(n.tolist(), dtype=dt).tolist() == n.tolist()


def test_no_reference_leaks_on_success_or_failure():
    import sys
    x = 12345.678
    before = sys.getrefcount(x)
    for _ in range(100):
        mvn.array([x, x, [x]] [:2])
        with pytest.raises(TypeError):
            mvn.array([x, x, "bad"])
        with pytest.raises(TypeError):
            mvn.array([x, 1.5], dtype=mvn.i64)
    assert sys.getrefcount(x) == before


class LyingList(list):
    def __len__(self):
        return 10**9


class MutatingList(list):
    def __getitem__(self, i):
        outer.clear()
        return 1.0


outer = []


def test_hostile_sequences_raise():
    with pytest.raises(IndexError):
        mvn.array(LyingList([1.0, 2.0]))
    outer[:] = [MutatingList([1.0, 2.0]), MutatingList([1.0, 2.0])]
    with pytest.raises(ValueError, match="ragged"):
        mvn.array(outer)


# ---- empty and 0-d input -------------------------------------------------------------------

class Index:
    def __index__(self):
        return 5


NUMPY_OF = {mvn.f32: np.float32, mvn.f64: np.float64, mvn.i32: np.int32, mvn.i64: np.int64, mvn.bool: np.bool_}


@pytest.mark.parametrize("data, dtype, expected", [
    ([], None, mvn.f64),
    ([[], []], None, mvn.f64),
    (((), (), ()), mvn.i32, mvn.i32),
    ([[[]]], mvn.bool, mvn.bool),
    (Seq([Seq(), Seq()]), None, mvn.f64),
    (2.0, None, mvn.f64),
    (3, None, mvn.i64),
    (True, None, mvn.bool),
    (3, mvn.f32, mvn.f32),
    (-2.0, mvn.i32, mvn.i32),
    (False, mvn.bool, mvn.bool),
    (Index(), None, mvn.i64),
])
def test_empty_and_0d_input_as_numpy_reads_it(data, dtype, expected):
    for convert in (mvn.array, mvn.asarray):
        a = convert(data, dtype=dtype)
        want = np.array(data if not isinstance(data, Index) else 5, dtype=NUMPY_OF[expected])
        assert a.dtype is expected and a.shape == want.shape and a.tolist() == want.tolist()


@pytest.mark.parametrize("data, dtype, exc, message", [
    ([[], [1]], None, ValueError, "ragged nested sequence"),
    ([[1], []], None, ValueError, "ragged nested sequence"),
    ([[], [[]]], None, ValueError, "ragged nested sequence"),
    ([[], 1], None, ValueError, "ragged nested sequence"),
    (2.5, mvn.i64, TypeError, "cannot convert non-integral float to integer dtype"),
    (1, mvn.bool, RuntimeError, "cannot convert 1 to bool"),
    (2**64, None, RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (1j, None, TypeError, "expected a sequence, buffer, or morvane Array"),
])
def test_empty_and_0d_input_errors(data, dtype, exc, message):
    with pytest.raises(exc, match=f"^{message}$"):
        mvn.array(data, dtype=dtype)


# Plain lists and tuples of Python's own scalars are read in place; any other
# input through the general scan. Both must read everything the same way.
SAME_EITHER_WAY = [
    [1.5, 2, True], [[1, 2], [3, 4]], [[True], [False]], [[1.0, 2.0], (3.0, 4.0)], [[[]], [[]]], [],
    [[1, 2], [3]], [[1, 2], 3], [1, [2]], [[[1]], [2]], [1.5, "x"], [1.5, None], [2**64], [-2**63 - 1, 1.0],
    [1.5, 2.0**70], [math.nan], [10**400, 1.0], [[0.0, -0.0], [math.inf, 1e300]],
]


@pytest.mark.parametrize("dtype", [None, mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
@pytest.mark.parametrize("data", SAME_EITHER_WAY, ids=repr)
def test_plain_and_general_nested_input_read_alike(data, dtype):
    def outcome(x):
        try:
            a = mvn.array(x, dtype=dtype)
        except Exception as e:  # noqa: BLE001 - the refusal is the outcome compared
            return type(e), str(e)
        return a.dtype, a.shape, repr(a)

    def general(x):
        return Seq(general(v) for v in x) if isinstance(x, (list, tuple)) else x

    assert outcome(data) == outcome(general(data))
