import math
import os
import re

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")

NP_TYPE = {"bool": np.bool_, "i32": np.int32, "i64": np.int64, "f32": np.float32, "f64": np.float64}
NUMERIC = [mvn.f32, mvn.f64, mvn.i32, mvn.i64]
PARALLEL_FROM = 100000
WORKERS = os.cpu_count() or 2  # the pool has one worker per hardware thread


def random_array(dtype, shape, seed=0):
    rng = np.random.default_rng(seed)
    if dtype is mvn.bool:
        values = rng.random(shape) > 0.5
    elif dtype in (mvn.i32, mvn.i64):
        values = rng.integers(-1000, 1000, size=shape)
    else:
        values = rng.standard_normal(shape) * 100
    values = values.astype(NP_TYPE[dtype.name])
    return mvn.array(values), values


def accumulator(dtype):
    """The type sums accumulate in: f32 in f64, everything else in itself."""
    return np.dtype(np.float64) if dtype == np.float32 else np.dtype(dtype)


def in_order_sum(values):
    """Adds in index order starting from zero, in the accumulator type."""
    acc_type = accumulator(values.dtype).type
    acc = acc_type(0)
    if values.size == 0:
        return acc
    # accumulate is strictly sequential; 0 + x only differs from x for x = -0.
    return acc_type(acc + np.add.accumulate(values, dtype=acc_type)[-1])


def chunked_sum(values, workers=WORKERS):
    n = values.size
    chunk = (workers + n - 1) // workers
    total = accumulator(values.dtype).type(0)
    with np.errstate(over="ignore"):
        for begin in range(0, n, chunk):
            total = total.dtype.type(total + in_order_sum(values[begin:begin + chunk]))
    return total


def same_scalar(got, want):
    if isinstance(want, float) and math.isnan(want):
        assert math.isnan(got)
    else:
        assert got == want
        assert math.copysign(1, got) == math.copysign(1, want)


# ---- whole array ---------------------------------------------------------------


@pytest.mark.parametrize("dtype", NUMERIC)
@pytest.mark.parametrize("size", [1, 5, 1000, PARALLEL_FROM - 1, PARALLEL_FROM, PARALLEL_FROM + 1, 1_000_003])
def test_whole_array_reductions(dtype, size):
    a, v = random_array(dtype, size, seed=size)
    accumulated = chunked_sum(v) if size >= PARALLEL_FROM else in_order_sum(v)
    s = a.sum()
    assert type(s) is (float if dtype in (mvn.f32, mvn.f64) else int)
    same_scalar(s, v.dtype.type(accumulated).item())
    assert a.min() == v.min().item() and a.max() == v.max().item()
    assert type(a.min()) is type(s) and type(a.max()) is type(s)
    mean = a.mean()
    assert type(mean) is float
    assert mean == float(accumulated) / size


def exact_run_data(kind, n, dtype, seed):
    """Data on which long runs of the in-order sum cannot round, and their edges."""
    rng = np.random.default_rng(seed)
    if kind == "uniform":  # mostly exact runs, broken by the elements near 0
        v = rng.random(n) * 10
    elif kind == "integers":
        v = rng.integers(-1000, 1000, n).astype(float)
    elif kind == "zeros and halves":
        v = rng.integers(0, 8, n) / 2.0
        v[rng.random(n) < 0.2] = -0.0
    elif kind == "crossing a binade":  # the sum's last bit outgrows the elements'
        v = 1 + rng.integers(0, 4, n) * 2.0**-23
        v[0] = 2.0**30 - 2.0**12
    else:  # "with inf and nan"
        v = rng.integers(0, 16, n).astype(float)
        v[rng.integers(0, n, 2)] = np.inf
        if n > 100:
            v[n // 2] = np.nan
    return v.astype(dtype)


@pytest.mark.parametrize("kind", ["uniform", "integers", "zeros and halves", "crossing a binade", "with inf and nan"])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("size", [31, 4097, PARALLEL_FROM + 1, 3_000_001])
def test_float_sums_keep_the_in_order_bits(kind, dtype, size):
    v = exact_run_data(kind, size, dtype, seed=size)
    with np.errstate(invalid="ignore"):
        accumulated = chunked_sum(v) if size >= PARALLEL_FROM else in_order_sum(v)
    same_scalar(mvn.array(v).sum(), v.dtype.type(accumulated).item())


@pytest.mark.parametrize("dtype, low", [(mvn.i32, -2**31), (mvn.i64, -2**63)])
@pytest.mark.parametrize("size", [2, PARALLEL_FROM + 7])
def test_integer_sums_wrap(dtype, low, size):
    high = -low - 1
    a = mvn.full(size, high, dtype=dtype)
    v = np.full(size, high, dtype=NP_TYPE[dtype.name])
    with np.errstate(over="ignore"):
        expected = int(v.sum(dtype=v.dtype))
    assert a.sum() == expected
    two = mvn.array([high, 1], dtype=dtype)
    assert two.sum() == low
    assert two.mean() == low / 2


def test_sum_starts_from_positive_zero():
    assert math.copysign(1, mvn.array([-0.0]).sum()) == 1
    assert math.copysign(1, mvn.array([-0.0, -0.0], dtype=mvn.f32).sum()) == 1


@pytest.mark.parametrize("size", [1000, PARALLEL_FROM + 1, 10**7])
def test_f32_sums_accumulate_in_double(size):
    a = mvn.full(size, 0.1, dtype=mvn.f32)
    tenth = float(np.float32(0.1))
    assert abs(a.mean() - tenth) < 1e-7 * tenth
    assert a.sum() == float(np.float32(tenth * size))
    assert mvn.array([16777216, 1, 1], dtype=mvn.f32).sum() == 16777218.0
    assert mvn.array([[16777216, 1, 1]], dtype=mvn.f32).sum(1).tolist() == [16777218.0]
    assert mvn.array([[16777216], [1], [1]], dtype=mvn.f32).sum(0).tolist() == [16777218.0]
    assert mvn.array([[16777216, 1, 1]], dtype=mvn.f32).mean(1).tolist() == [16777218.0 / 3]
    # Rounded once at the end: a sum beyond f32's range is infinite, not a wrapped value.
    assert mvn.full(3, 3e38, dtype=mvn.f32).sum() == math.inf
    assert mvn.full(3, 3e38, dtype=mvn.f32).mean() == pytest.approx(3e38, rel=1e-7)


@pytest.mark.parametrize("values, total, low, high, mean", [
    ([True, False, True], 2, False, True, 2 / 3),
    ([False, False], 0, False, False, 0.0),
    ([True], 1, True, True, 1.0),
])
def test_bool_whole_array(values, total, low, high, mean):
    a = mvn.array(values)
    assert type(a.sum()) is int and a.sum() == total
    assert a.min() is low and a.max() is high
    assert a.mean() == mean


def test_bool_bytes_other_than_one_count_as_true():
    a = mvn.zeros(4, dtype=mvn.bool)
    np.asarray(a)[...] = np.frombuffer(bytes([0, 2, 255, 1]), dtype=np.bool_)
    assert a.sum() == 3 and a.max() is True and a.min() is False and a.mean() == 0.75
    assert a.sum(0).tolist() == [True] and a.mean(0).tolist() == [0.75]


@pytest.mark.parametrize("values, low, high", [
    ([math.nan, 1.0], math.nan, math.nan),
    ([1.0, math.nan], 1.0, 1.0),
    ([2.0, math.nan, -1.0, math.nan, 5.0], -1.0, 5.0),
    ([0.0, -0.0], 0.0, 0.0),
    ([-0.0, 0.0], -0.0, -0.0),
    ([1.0, -0.0, 0.0, 2.0], -0.0, 2.0),
    ([math.inf, math.nan], math.inf, math.inf),
    ([-math.inf, 1.0], -math.inf, 1.0),
    ([3.0], 3.0, 3.0),
])
@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64])
def test_min_max_nan_and_zero_rules(values, low, high, dtype):
    a = mvn.array(values, dtype=dtype)
    same_scalar(a.min(), low)
    same_scalar(a.max(), high)


def test_sum_propagates_nan():
    assert math.isnan(mvn.array([1.0, math.nan, 2.0]).sum())
    assert math.isnan(mvn.array([1.0, math.nan, 2.0]).mean())


def serial_scan_answer(v, pick):
    """The strict-comparison scan's answer: v[0] if it is NaN, otherwise the
    first element equal to the extreme of the numbers."""
    if np.isnan(v[0]):
        return v[0].item()
    return v[np.argmax(v == pick(v))].item()


@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64])
def test_parallel_min_max_equal_the_serial_scan(dtype):
    n = 400_003
    chunk = (n + WORKERS - 1) // WORKERS
    starts = list(range(0, n, chunk))
    cases = [
        # Chunks that start with NaN still contribute their numbers.
        [(s, math.nan) for s in starts[1:]] + [(starts[-1] + 3, 0.25), (starts[-1] + 4, 9.0)],
        # Ties of zeros: the first in index order decides the sign.
        [(10, -0.0), (n - 10, 0.0)],
        [(10, 0.0), (n - 10, -0.0), (n - 11, math.nan)],
        [(chunk - 1, 0.0), (chunk, -0.0)],
        # Element 0 is NaN: the result is NaN whatever follows.
        [(0, math.nan), (5, -7.0), (n - 1, 7.0)],
        # Whole chunks of NaN.
        [(slice(1, n), math.nan), (n - 2, 1.5), (0, 5.0)],
        [(slice(chunk, n), math.nan)],
    ]
    for placements in cases:
        v = np.full(n, 1.0, dtype=NP_TYPE[dtype.name])
        for where, value in placements:
            v[where] = value
        a = mvn.array(v)
        same_scalar(a.min(), serial_scan_answer(v, np.nanmin))
        same_scalar(a.max(), serial_scan_answer(v, np.nanmax))


def test_parallel_min_max_of_values_between_one_and_two():
    a, v = random_array(mvn.f64, 100000, seed=9)
    v = 1.0 + np.abs(v) / (np.abs(v).max() + 1)
    a = mvn.array(v)
    assert 1.0 < a.min() < 2.0 and a.min() == v.min()
    assert 1.0 < a.max() < 2.0 and a.max() == v.max()


# ---- along an axis -------------------------------------------------------------


def axis_sum_reference(v, axis):
    """Sums along the axis in index order in the accumulator type (not rounded to v's type)."""
    out = np.add.accumulate(v, axis=axis, dtype=accumulator(v.dtype))
    return np.take(out, -1, axis=axis)


@pytest.mark.parametrize("dtype", NUMERIC)
@pytest.mark.parametrize("shape, axis", [
    ((7,), 0), ((7,), -1),
    ((4, 5), 0), ((4, 5), 1), ((4, 5), -1), ((4, 5), -2),
    ((3, 4, 5), 0), ((3, 4, 5), 1), ((3, 4, 5), 2),
    ((13, 1), 1), ((1, 13), 0), ((37, 6), 1), ((6, 37), 0),
])
def test_axis_reductions_match_numpy(dtype, shape, axis):
    a, v = random_array(dtype, shape, seed=len(shape) + axis)
    want_shape = np.take(v, 0, axis=axis).shape or (1,)
    with np.errstate(over="ignore"):
        accumulated = axis_sum_reference(v, axis).reshape(want_shape)
    s = accumulated.astype(v.dtype)
    out = a.sum(axis)
    assert out.dtype is dtype and out.shape == want_shape and out.layout == "row-major"
    assert np.array_equal(np.asarray(out), s)
    assert np.array_equal(np.asarray(a.sum(axis=axis)), s)
    for method, ref in (("min", np.min), ("max", np.max)):
        out = getattr(a, method)(axis)
        assert out.dtype is dtype and np.array_equal(np.asarray(out), ref(v, axis=axis).reshape(want_shape))
    mean = a.mean(axis)
    assert mean.dtype is mvn.f64
    assert np.array_equal(np.asarray(mean), accumulated.astype(np.float64) / v.shape[axis])


def test_axis_sum_of_one_dimensional_array_keeps_one_element():
    a = mvn.arange(5)
    assert a.sum(0).shape == (1,) and a.sum(0).tolist() == [10]
    assert a.min(0).tolist() == [0] and a.max(0).tolist() == [4] and a.mean(0).tolist() == [2.0]


def test_axis_sum_wraps_and_keeps_element_type():
    a = mvn.full((3, 2), 2**31 - 1, dtype=mvn.i32)
    assert a.sum(0).tolist() == [2**31 - 3] * 2
    f = mvn.full((1000, 2), 0.1, dtype=mvn.f32)
    v = np.full((1000, 2), 0.1, dtype=np.float32)
    assert np.array_equal(np.asarray(f.sum(0)), axis_sum_reference(v, 0).astype(np.float32))


def test_axis_mean_of_integers():
    assert mvn.array([[1, 2], [3, 4]]).mean(0).tolist() == [2.0, 3.0]
    assert mvn.array([[1, 2], [3, 4]], dtype=mvn.i32).mean(1).tolist() == [1.5, 3.5]


def test_bool_axis_rules():
    a = mvn.array([[True, True], [False, False]])
    assert a.sum(1).dtype is mvn.bool and a.sum(1).tolist() == [True, False]
    assert a.sum(0).tolist() == [True, True]
    # The mean counts true elements, like the whole-array mean.
    assert a.mean(1).tolist() == [1.0, 0.0]
    assert a.mean(0).tolist() == [0.5, 0.5]
    b = mvn.array([[True, False]])
    assert b.min(1).tolist() == [False] and b.max(1).tolist() == [True]
    assert b.min(1).dtype is mvn.bool
    c = mvn.array([[True, False, True], [True, True, True]])
    assert c.min(0).tolist() == [True, False, True] and c.max(0).tolist() == [True, True, True]
    assert c.mean(1).tolist() == [2 / 3, 1.0]


def test_axis_nan_rules():
    a = mvn.array([[math.nan, 1.0], [2.0, math.nan], [0.5, 3.0]])
    low = a.min(0).tolist()
    assert math.isnan(low[0]) and low[1] == 1.0
    high = a.max(0).tolist()
    assert math.isnan(high[0]) and high[1] == 3.0
    rows = a.min(1).tolist()
    assert math.isnan(rows[0]) and rows[1:] == [2.0, 0.5]
    z = mvn.array([[0.0, -0.0], [-0.0, 0.0]])
    assert [math.copysign(1, x) for x in z.min(0).tolist()] == [1, -1]
    assert [math.copysign(1, x) for x in z.max(1).tolist()] == [1, -1]


@pytest.mark.parametrize("method", ["sum", "min", "max", "mean"])
@pytest.mark.parametrize("axis", [2, -3, 100, -2**63, 2**63 - 1])
def test_axis_out_of_bounds(method, axis):
    a = mvn.ones((2, 3))
    with pytest.raises(IndexError, match="^axis out of bounds$"):
        getattr(a, method)(axis)
    with pytest.raises(IndexError, match="^axis out of bounds$"):
        getattr(a, method)(axis=axis)


@pytest.mark.parametrize("method", ["sum", "min", "max", "mean"])
@pytest.mark.parametrize("bad, exc, message", [
    (1.5, TypeError, "{method}: axis must be an int"),
    ("0", TypeError, "{method}: axis must be an int"),
    (None, TypeError, "{method}: axis must be an int"),
    (2**64, RuntimeError, "cannot convert 18446744073709551616 to i64"),  # as every int argument
])
def test_axis_must_be_an_int(method, bad, exc, message):
    with pytest.raises(exc) as info:
        getattr(mvn.ones((2, 3)), method)(bad)
    assert str(info.value) == message.format(method=method)
    with pytest.raises(exc):
        getattr(mvn.ones((2, 3)), method)(axis=bad)


def test_reductions_leave_input_unchanged():
    a, v = random_array(mvn.f64, (300, 400), seed=2)
    for method in ("sum", "min", "max", "mean"):
        getattr(a, method)()
        getattr(a, method)(0)
        getattr(a, method)(1)
    assert np.array_equal(np.asarray(a), v)


# ---- zero-size and 0-d arrays -----------------------------------------------------


def array_of(values):
    """values (a NumPy array, zero extents and shape () included) as an Array."""
    try:
        return mvn.array(values)
    except ValueError as e:  # the conversion that makes such arrays may not be built in yet
        if re.search(r"not supported yet|cannot be empty|cannot be 0|must be positive", str(e)):
            pytest.skip(f"arrays of shape {values.shape} cannot be made here yet")
        raise


def no_identity(method):
    return pytest.raises(ValueError, match=f"^zero-size array to reduction operation {method} which has no identity$")


@pytest.mark.parametrize("dtype", NUMERIC + [mvn.bool])
@pytest.mark.parametrize("shape", [(0,), (3, 0), (0, 2, 4)])
def test_whole_array_reductions_of_empty_arrays(dtype, shape):
    a = array_of(np.zeros(shape, dtype=NP_TYPE[dtype.name]))
    s = a.sum()
    assert type(s) is (float if dtype in (mvn.f32, mvn.f64) else int)
    same_scalar(s, 0.0 if type(s) is float else 0)
    for method in ("min", "max"):
        with no_identity(method):
            getattr(a, method)()
    mean = a.mean()
    assert type(mean) is float and math.isnan(mean)


@pytest.mark.parametrize("dtype", NUMERIC + [mvn.bool])
@pytest.mark.parametrize("shape, axis", [
    ((3, 0), 0), ((3, 0), 1), ((3, 0), -1), ((0, 3), 0), ((0, 3), 1), ((0, 0), 0), ((0,), 0),
    ((2, 0, 3), 0), ((2, 0, 3), 1), ((2, 0, 3), 2),
])
def test_axis_reductions_of_zero_size_arrays(dtype, shape, axis):
    v = np.ones(shape, dtype=NP_TYPE[dtype.name])
    a = array_of(v)
    want_shape = tuple(n for d, n in enumerate(shape) if d != axis % len(shape)) or (1,)
    extent = shape[axis]
    with np.errstate(invalid="ignore"):
        sums = v.sum(axis=axis, dtype=accumulator(v.dtype)).reshape(want_shape)
        means = (v.sum(axis=axis, dtype=np.float64) / extent).reshape(want_shape)
    for method in ("sum", "min", "max", "mean"):
        if method in ("min", "max") and extent == 0:
            with no_identity(method):
                getattr(a, method)(axis)
            continue
        out = getattr(a, method)(axis)
        assert out.shape == want_shape
        assert out.dtype is (mvn.f64 if method == "mean" else dtype)
        if method == "sum":
            assert np.array_equal(np.asarray(out), sums.astype(v.dtype))
        elif method == "mean":
            assert np.array_equal(np.asarray(out), means, equal_nan=True)
        else:
            assert np.asarray(out).size == 0


@pytest.mark.parametrize("value, dtype", [(2.5, mvn.f32), (-0.0, mvn.f64), (math.nan, mvn.f64), (-7, mvn.i32),
                                          (2**40, mvn.i64), (True, mvn.bool), (False, mvn.bool)])
def test_zero_dimensional_arrays(value, dtype):
    a = mvn.full((), value, dtype=dtype)
    assert a.shape == ()
    number = float(value) if dtype in (mvn.f32, mvn.f64) else int(value)
    # Sums start from +0, as for any array: -0.0 sums to 0.0.
    same_scalar(a.sum(), 0 + number)
    same_scalar(a.mean(), 0.0 + float(value))
    for method in ("min", "max"):
        got = getattr(a, method)()
        assert type(got) is type(value)
        same_scalar(got, value)
    for method in ("sum", "min", "max", "mean"):
        for axis in (0, -1):
            with pytest.raises(IndexError, match="^axis out of bounds$"):
                getattr(a, method)(axis)


# ---- the pool in forked children ------------------------------------------------


def test_parallel_reductions_in_forked_children(run_isolated):
    result = run_isolated("""
        import multiprocessing, os, sys, warnings
        import morvane as mvn
        warnings.simplefilter("ignore", DeprecationWarning)  # fork of a threaded process
        a = mvn.arange(1_000_000)
        expected = a.sum()
        assert a.max() == 999_999  # the pool exists from here on

        pid = os.fork()
        if pid == 0:
            ok = a.sum() == expected and a.min() == 0 and mvn.arange(300_000.0).max() == 299_999.0
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status

        def child_sum(n):
            return mvn.arange(n).sum()

        ctx = multiprocessing.get_context("fork")
        with ctx.Pool(2) as pool:
            assert pool.map(child_sum, [200_000, 300_000]) == [199_999 * 100_000, 299_999 * 150_000]
        assert a.sum() == expected
        print("ok")
    """, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
