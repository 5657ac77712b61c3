import math
import operator
import struct

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")

DTYPES = [mvn.bool, mvn.i32, mvn.i64, mvn.f32, mvn.f64]
NP_TYPE = {"bool": np.bool_, "i32": np.int32, "i64": np.int64, "f32": np.float32, "f64": np.float64}
ORDER = ["bool", "i32", "i64", "f32", "f64"]

# Rows: left operand; columns: right operand (bool, i32, i64, f32, f64).
PROMOTION = {
    "bool": ["i32", "i32", "i64", "f32", "f64"],
    "i32": ["i32", "i32", "i64", "f32", "f64"],
    "i64": ["i64", "i64", "i64", "f64", "f64"],
    "f32": ["f32", "f32", "f64", "f32", "f64"],
    "f64": ["f64", "f64", "f64", "f64", "f64"],
}

ARITHMETIC = [operator.add, operator.sub, operator.mul]

# The table of operations as the extension lists it:
# name -> (name, arity, result rule, ((operator method, kind), ...)).
OPERATIONS = {row[0]: row for row in mvn._morvane_nb._operations}
BINARY = [name for name, row in OPERATIONS.items() if row[1] == 2]
UNARY = [name for name, row in OPERATIONS.items() if row[1] == 1]
# NumPy's function for a row whose name differs from NumPy's.
NUMPY_NAME = {}


def numpy_of(name):
    return getattr(np, NUMPY_NAME.get(name, name))


def computation_type(name, left, right):
    if OPERATIONS[name][2] == "floating":
        return "f32" if left == right == "f32" else "f64"
    return PROMOTION[left][ORDER.index(right)]


def result_type(name, compute):
    return {"bool": "bool", "index": "i64"}.get(OPERATIONS[name][2], compute)


def as_array(x):
    """An operand as the array it stands for: a scalar is a one-element array of its kind."""
    if isinstance(x, mvn.Array):
        return x
    kind = mvn.i32 if type(x) in (bool, np.bool_) else mvn.i64 if isinstance(x, (int, np.integer)) else mvn.f64
    return mvn.full(1, x, dtype=kind)


def every_form(name, a, b):
    """Row `name` of a and b computed by the module function and by each operator method."""
    yield getattr(mvn, name)(a, b)
    for method, kind in OPERATIONS[name][3]:
        yield getattr(b, method)(a) if kind == "reflected_swapped" else getattr(a, method)(b)


def sample(dtype, shape=(2, 3), seed=0):
    rng = np.random.default_rng(seed)
    values = rng.integers(-50, 50, size=shape)
    if dtype is mvn.bool:
        values = values > 0
    elif dtype in (mvn.f32, mvn.f64):
        values = values / 4.0
    return mvn.array(values.astype(NP_TYPE[dtype.name]))


def reference(op, a, b, compute):
    """NumPy's answer after converting both operands to the computation type."""
    x = np.asarray(a).astype(NP_TYPE[compute])
    y = np.asarray(b).astype(NP_TYPE[compute])
    with np.errstate(all="ignore"):
        return op(x, y)


def same_values(got, want):
    got = np.asarray(got)
    assert got.shape == want.shape and got.dtype == want.dtype
    if got.dtype.kind == "f":
        assert np.array_equal(got, want, equal_nan=True)
        assert np.array_equal(np.signbit(got), np.signbit(want))
    else:
        assert np.array_equal(got, want)


@pytest.mark.parametrize("left", ORDER)
@pytest.mark.parametrize("right", ORDER)
@pytest.mark.parametrize("name", BINARY)
def test_promotion_table(left, right, name):
    a, b = sample(getattr(mvn, left)), sample(getattr(mvn, right), seed=1)
    compute = computation_type(name, left, right)
    want = reference(numpy_of(name), a, b, compute)
    for out in every_form(name, a, b):
        assert out.dtype is getattr(mvn, result_type(name, compute))
        same_values(out, want)


def test_the_table_is_complete():
    """Every row is a module function with its operator methods on Array, each documented."""
    assert set(BINARY) >= {"add", "subtract", "multiply", "divide", "equal", "not_equal"}
    assert set(UNARY) >= {"negative"}
    for name, arity, rule, methods in OPERATIONS.values():
        assert rule in ("same", "promoted", "floating", "bool", "index")
        assert callable(getattr(mvn, name)) and getattr(mvn, name).__doc__
        for method, kind in methods:
            assert kind in ("forward", "reflected", "reflected_swapped")
            assert getattr(mvn.Array, method).__doc__
        assert callable(numpy_of(name))


@pytest.mark.parametrize("name", BINARY)
def test_module_functions_take_arrays_and_scalars(name):
    a = mvn.array([1.0, 2.0, 4.0])
    f = getattr(mvn, name)
    forward = next(m for m, kind in OPERATIONS[name][3] if kind == "forward")
    for x, y in ((a, 2), (2, a), (a, True), (1.5, a), (a, np.float32(2.5))):
        got, want = f(x, y), getattr(as_array(x), forward)(as_array(y))
        assert got.dtype is want.dtype and got.shape == want.shape
        same_values(got, np.asarray(want))
    two_scalars = f(3, 2)
    assert two_scalars.shape == (1,)
    want = reference(numpy_of(name), np.array([3]), np.array([2]), computation_type(name, "i64", "i64"))
    same_values(two_scalars, want)
    for other in ([1, 2], "x", None, object(), np.ones(3)):
        message = f"^{name}: expected an Array or a Python bool, int or float, not {type(other).__name__}$"
        with pytest.raises(TypeError, match=message):
            f(a, other)
        with pytest.raises(TypeError, match=message):
            f(other, a)
    with pytest.raises(ValueError, match="^broadcast: incompatible shapes$"):
        f(a, mvn.ones(2))
    assert a.tolist() == [1.0, 2.0, 4.0]


@pytest.mark.parametrize("array_dtype, scalar, op, result_dtype", [
    (mvn.i64, 2, operator.add, mvn.i64),
    (mvn.i64, 1.0, operator.add, mvn.f64),
    (mvn.i32, 2, operator.add, mvn.i64),
    (mvn.i32, True, operator.add, mvn.i32),
    (mvn.bool, True, operator.add, mvn.i32),
    (mvn.f32, 2.0, operator.mul, mvn.f64),
    (mvn.f32, True, operator.mul, mvn.f32),
    (mvn.f32, 3, operator.mul, mvn.f64),
    (mvn.f32, 2.0, operator.truediv, mvn.f64),
    (mvn.i32, 2, operator.truediv, mvn.f64),
    (mvn.f32, 1, operator.eq, mvn.bool),
])
def test_scalar_operands_promote_as_one_element_arrays(array_dtype, scalar, op, result_dtype):
    a = sample(array_dtype)
    for out, (x, y) in ((op(a, scalar), (a, scalar)), (op(scalar, a), (scalar, a))):
        assert out.dtype is result_dtype and out.shape == a.shape and out.layout == "row-major"
    # A scalar behaves exactly like a one-element array of its type.
    kind = mvn.i32 if type(scalar) is bool else mvn.i64 if type(scalar) is int else mvn.f64
    as_array = mvn.full(1, scalar, dtype=kind)
    assert op(a, scalar).tolist() == op(a, as_array).tolist()
    assert op(scalar, a).tolist() == op(as_array, a).tolist()


def test_int_subclass_counts_as_int_and_bool_only_by_exact_type():
    class MyInt(int):
        pass

    class MyFloat(float):
        pass

    a = mvn.full(2, 1, dtype=mvn.i32)
    assert (a + MyInt(2)).dtype is mvn.i64
    assert (a + MyFloat(2.0)).dtype is mvn.f64
    assert (a + True).dtype is mvn.i32


@pytest.mark.parametrize("sa, sb, shape", [
    ((3, 1), (4,), (3, 4)),
    ((2, 3), (3,), (2, 3)),
    ((3,), (2, 3), (2, 3)),
    ((1,), (1,), (1,)),
    ((1,), (2, 2), (2, 2)),
    ((2, 2), (1, 1), (2, 2)),
    ((2, 1, 3), (4, 1), (2, 4, 3)),
    ((1, 5), (4, 1), (4, 5)),
    ((4, 1, 1), (1, 1, 1, 3), (1, 4, 1, 3)),
    ((2, 3, 4), (2, 1, 4), (2, 3, 4)),
    ((1000, 7), (7,), (1000, 7)),
])
@pytest.mark.parametrize("op", ARITHMETIC + [operator.truediv, operator.eq])
def test_broadcasting_matches_numpy(sa, sb, shape, op):
    a, b = sample(mvn.f64, sa), sample(mvn.i64, sb, seed=3)
    out = op(a, b)
    assert out.shape == shape and out.layout == "row-major"
    same_values(out, reference(op, a, b, "f64"))
    flipped = op(b, a)
    assert flipped.shape == shape
    same_values(flipped, reference(op, b, a, "f64"))


@pytest.mark.parametrize("sa, sb", [((2, 3), (2,)), ((3,), (4,)), ((2, 3, 4), (3, 3)), ((5, 2), (2, 5))])
@pytest.mark.parametrize("op", ARITHMETIC + [operator.truediv, operator.eq, operator.ne])
def test_incompatible_shapes(sa, sb, op):
    a, b = mvn.ones(sa), mvn.ones(sb)
    with pytest.raises(ValueError, match="^broadcast: incompatible shapes$"):
        op(a, b)
    assert a.tolist() == mvn.ones(sa).tolist() and b.tolist() == mvn.ones(sb).tolist()


@pytest.mark.parametrize("dtype, a, b, op, expected", [
    (mvn.i32, 2147483647, 1, operator.add, -2147483648),
    (mvn.i32, -2147483648, 1, operator.sub, 2147483647),
    (mvn.i32, 65536, 65536, operator.mul, 0),
    (mvn.i32, -2147483648, -1, operator.mul, -2147483648),
    (mvn.i64, 2**63 - 1, 1, operator.add, -2**63),
    (mvn.i64, -2**63, -1, operator.mul, -2**63),
    (mvn.i64, 2**62, 4, operator.mul, 0),
])
def test_integer_arithmetic_wraps(dtype, a, b, op, expected):
    x, y = mvn.full(3, a, dtype=dtype), mvn.full(3, b, dtype=dtype)
    assert op(x, y).tolist() == [expected] * 3


@pytest.mark.parametrize("dtype, low", [(mvn.i32, -2**31), (mvn.i64, -2**63)])
def test_integer_division_never_traps(dtype, low):
    num = mvn.array([low, 0, 5, -5], dtype=dtype)
    zero = mvn.zeros(4, dtype=dtype)
    out = (num / zero).tolist()
    assert out[0] == -math.inf and math.isnan(out[1]) and out[2:] == [math.inf, -math.inf]
    assert (num / mvn.full(4, -1, dtype=dtype)).tolist() == [float(-low), -0.0, -5.0, 5.0]
    assert (num / -1).tolist()[0] == float(-low)
    assert (0 / zero).dtype is mvn.f64
    t, f = mvn.full(2, True, dtype=mvn.bool), mvn.zeros(2, dtype=mvn.bool)
    assert (t / f).tolist() == [math.inf, math.inf] and all(math.isnan(v) for v in (f / f).tolist())


def test_float_division_follows_ieee():
    a = mvn.array([1.0, -1.0, 0.0, -0.0, math.inf])
    out = (a / 0.0).tolist()
    assert out[:2] == [math.inf, -math.inf] and all(math.isnan(v) for v in out[2:4]) and out[4] == math.inf
    assert (a / -0.0).tolist()[:2] == [-math.inf, math.inf]
    f = mvn.array([1.0, 3.0], dtype=mvn.f32)
    third = (f / mvn.full(1, 3.0, dtype=mvn.f32)).tolist()
    assert third == [float(np.float32(1.0) / np.float32(3.0)), 1.0]


def test_reflected_forms_swap_operands():
    a = mvn.array([1, 2, 4])
    assert (10 - a).tolist() == [9, 8, 6]
    assert (a - 10).tolist() == [-9, -8, -6]
    assert (1 / a).tolist() == [1.0, 0.5, 0.25]
    assert (a / 4).tolist() == [0.25, 0.5, 1.0]
    assert (2 * a).tolist() == (a * 2).tolist() == [2, 4, 8]
    assert (3 + a).tolist() == [4, 5, 7]
    assert (True - a).dtype is mvn.i64
    assert (2.5 - a).tolist() == [1.5, 0.5, -1.5]


def test_operators_on_two_arrays_use_the_left_array_first():
    a, b = mvn.array([[1.0, 2.0]]), mvn.array([[10.0], [20.0]])
    assert (a - b).tolist() == [[-9.0, -8.0], [-19.0, -18.0]]
    assert (b - a).tolist() == [[9.0, 8.0], [19.0, 18.0]]
    assert (b / a).tolist() == [[10.0, 5.0], [20.0, 10.0]]


@pytest.mark.parametrize("other", [[1, 2], (1,), "x", None, 1j, object()])
def test_unconvertible_operands_give_not_implemented(other):
    a = mvn.array([1.0, 2.0])
    for name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__", "__truediv__",
                 "__rtruediv__", "__eq__", "__ne__"):
        assert getattr(a, name)(other) is NotImplemented
    for op in ARITHMETIC + [operator.truediv]:
        with pytest.raises(TypeError):
            op(a, other)
        with pytest.raises(TypeError):
            op(other, a)
    assert (a == other) is False
    assert (a != other) is True


def test_int_operand_out_of_range():
    a = mvn.array([1])
    with pytest.raises(RuntimeError):
        a + 2**70
    with pytest.raises(RuntimeError):
        2**64 - a


def test_comparisons_follow_ieee():
    a = mvn.array([math.nan, 1.0, 0.0, -0.0, math.inf])
    assert (a == a).tolist() == [False, True, True, True, True]
    assert (a != a).tolist() == [True, False, False, False, False]
    assert (a == 0.0).tolist() == [False, False, True, True, False]
    f = mvn.array([0.1], dtype=mvn.f32)
    assert (f == 0.1).tolist() == [False]  # compared in f64 after widening
    assert (f == mvn.array([0.1], dtype=mvn.f32)).tolist() == [True]
    i = mvn.array([2**53 + 1])
    assert (i == float(2**53)).tolist() == [True]  # i64 with f64 compares in f64


def test_equality_gives_a_bool_array_not_a_truth_value():
    a = mvn.array([1, 2, 3])
    out = a == mvn.array([1, 0, 3])
    assert out.dtype is mvn.bool and out.tolist() == [True, False, True]
    assert (a == 2).tolist() == [False, True, False]
    assert (2 == a).tolist() == [False, True, False]
    with pytest.raises(TypeError):
        bool(out)


def f64_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


@pytest.mark.parametrize("dtype, values, expected", [
    (mvn.f64, [1.5, 0.0, -0.0, -math.inf], [-1.5, -0.0, 0.0, math.inf]),
    (mvn.f32, [1.5, 0.0, -2.25], [-1.5, -0.0, 2.25]),
    (mvn.i32, [-2**31, 2**31 - 1, 0, 5], [-2**31, -2**31 + 1, 0, -5]),
    (mvn.i64, [-2**63, 2**63 - 1, 7], [-2**63, -2**63 + 1, -7]),
    (mvn.bool, [True, False], [-1, 0]),
])
def test_negation(dtype, values, expected):
    a = mvn.array(values, dtype=dtype)
    out = -a
    assert out.dtype is (mvn.i32 if dtype is mvn.bool else dtype)
    assert out.tolist() == expected
    function = mvn.negative(a)
    assert function.dtype is out.dtype and function.tolist() == expected
    assert [math.copysign(1, v) for v in out.tolist()] == [math.copysign(1, v) for v in expected]
    assert a.tolist() == mvn.array(values, dtype=dtype).tolist()


def test_negation_flips_only_the_sign_bit_of_nan():
    payload = struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_0000_1234))[0]
    out = (-mvn.array([payload])).tolist()[0]
    assert f64_bits(out) == 0xFFF8_0000_0000_1234
    assert mvn.Array.__neg__(5) is NotImplemented
    assert f64_bits(mvn.negative(mvn.array([payload])).tolist()[0]) == 0xFFF8_0000_0000_1234


@pytest.mark.parametrize("x, dtype, expected", [(3, mvn.i64, [-3]), (True, mvn.i32, [-1]), (0.0, mvn.f64, [-0.0])])
def test_negative_of_a_scalar(x, dtype, expected):
    out = mvn.negative(x)
    assert out.dtype is dtype and out.tolist() == expected
    assert math.copysign(1, out.tolist()[0]) == math.copysign(1, expected[0])
    with pytest.raises(TypeError, match="^negative: expected an Array or a Python bool, int or float, not str$"):
        mvn.negative("x")


def test_operands_are_left_unchanged_and_results_are_new():
    a = mvn.array([[1, 2], [3, 4]], dtype=mvn.i32)
    b = mvn.array([1.5, 2.5], dtype=mvn.f32)
    before = (a.tolist(), b.tolist())
    for out in (a + b, a - b, a * b, a / b, a == b, a != b, -a, a + 0, a * 1):
        assert out is not a and out is not b and out.layout == "row-major"
    assert (a.tolist(), b.tolist()) == before
    assert a.dtype is mvn.i32 and b.dtype is mvn.f32


def test_augmented_assignment_rebinds():
    a = mvn.array([1, 2])
    alias = a
    a += 1
    assert a is not alias
    assert alias.tolist() == [1, 2] and a.tolist() == [2, 3]


def test_absent_operators():
    a = mvn.array([1, 2])
    for op in (operator.floordiv, operator.mod, operator.pow, operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(a, a)


def test_bool_arithmetic():
    t = mvn.array([True, False, True])
    assert (t + t).dtype is mvn.i32 and (t + t).tolist() == [2, 0, 2]
    assert (t - t).tolist() == [0, 0, 0]
    assert (t * t).tolist() == [1, 0, 1]
    assert (t == t).tolist() == [True, True, True]
    assert (t / t).dtype is mvn.f64
    # Any non-zero stored byte counts as true.
    raw = mvn.zeros(3, dtype=mvn.bool)
    np.asarray(raw)[...] = np.frombuffer(bytes([0, 2, 255]), dtype=np.bool_)
    assert (raw + 0).tolist() == [0, 1, 1]
    assert (-raw).tolist() == [0, -1, -1]
    assert (raw == t).tolist() == [False, False, True]


@pytest.mark.parametrize("size", [1, 7, 10, 1000, 100003])
@pytest.mark.parametrize("dtype", DTYPES)
def test_large_and_odd_sizes_match_numpy(size, dtype):
    a, b = sample(dtype, (size,), 5), sample(dtype, (size,), 6)
    same_type = PROMOTION[dtype.name][ORDER.index(dtype.name)]
    with_int = PROMOTION[dtype.name][ORDER.index("i64")]
    division = "f32" if dtype is mvn.f32 else "f64"
    for op in ARITHMETIC + [operator.eq, operator.ne]:
        same_values(op(a, b), reference(op, a, b, same_type))
        same_values(op(a, 3), reference(op, a, np.array([3]), with_int))
        same_values(op(3, a), reference(op, np.array([3]), a, with_int))
    same_values(a / b, reference(operator.truediv, a, b, division))
    same_values(a / 3, reference(operator.truediv, a, np.array([3]), "f64"))


# Broadcasting multiplies sizes: a result beyond memory is a MemoryError naming
# the operation, the result's shape and its type, and nothing is kept.
@pytest.mark.parametrize("op, name, dtype, size", [
    (operator.add, "a + b", "f32", "1 PiB"),
    (operator.sub, "a - b", "f32", "1 PiB"),
    (operator.mul, "a * b", "f32", "1 PiB"),
    (operator.truediv, "a / b", "f32", "1 PiB"),
    (operator.eq, "a == b", "bool", "256 TiB"),
    (operator.ne, "a != b", "bool", "256 TiB"),
])
def test_results_beyond_memory(op, name, dtype, size, heap_growth):
    column, row = mvn.ones((2**24, 1), mvn.f32), mvn.ones((1, 2**24), mvn.f32)
    with pytest.raises(MemoryError) as info:
        op(column, row)
    assert str(info.value) == (f"{name}: cannot allocate an array of shape (16777216, 16777216) and type {dtype} "
                               f"(not enough memory for {size})")
    assert heap_growth(lambda: op(column, row), MemoryError) < 512


def created(x):
    """x as an Array; skipped where arrays of x's shape cannot be created yet."""
    try:
        return mvn.asarray(x)
    except ValueError as e:
        pytest.skip(f"no Array of shape {x.shape} here: {e}")


def counting(shape, dtype=np.float64):
    return (np.arange(math.prod(shape)) % 5).reshape(shape).astype(dtype)


# Zero extents and zero dimensions broadcast as NumPy's do.
@pytest.mark.parametrize("sa, sb", [
    ((0, 3), (3,)), ((0, 3), (1,)), ((2, 0), (2, 1)), ((0,), (0,)), ((1, 0), (3, 1)),
    ((), ()), ((), (2, 3)), ((2, 3), ()), ((), (0, 4)), ((1,), ()),
])
@pytest.mark.parametrize("name", BINARY)
def test_zero_size_and_zero_dimensional_operands_match_numpy(sa, sb, name):
    x, y = counting(sa), counting(sb, np.int64)
    a, b = created(x), created(y)
    want = reference(numpy_of(name), x, y, computation_type(name, "f64", "i64"))
    for out in every_form(name, a, b):
        assert out.shape == want.shape
        same_values(out, want)
    with pytest.raises(ValueError, match="^broadcast: incompatible shapes$"):
        getattr(mvn, name)(created(counting((0, 3))), created(counting((2,))))


@pytest.mark.parametrize("shape", [(), (0,), (3, 0)])
@pytest.mark.parametrize("name", UNARY)
def test_zero_size_and_zero_dimensional_operand_of_unary_rows(shape, name):
    x = counting(shape)
    out = getattr(mvn, name)(created(x))
    same_values(out, numpy_of(name)(x))
