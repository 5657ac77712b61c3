import math

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")

NP_TYPE = {"i32": np.int32, "i64": np.int64, "f32": np.float32, "f64": np.float64}


@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64, mvn.i32, mvn.i64])
@pytest.mark.parametrize("n", [1, 3, 1000])
def test_dot_adds_rounded_products_in_order(dtype, n):
    rng = np.random.default_rng(n)
    raw = rng.standard_normal((2, n)) * 1000
    x, y = (raw if dtype in (mvn.f32, mvn.f64) else raw.round()).astype(NP_TYPE[dtype.name])
    acc = x.dtype.type(0)
    with np.errstate(over="ignore"):
        for u, v in zip(x, y):
            acc = x.dtype.type(acc + x.dtype.type(u * v))
    got = mvn.dot(mvn.array(x), mvn.array(y))
    assert type(got) is (float if dtype in (mvn.f32, mvn.f64) else int)
    assert got == acc.item()


def test_dot_examples():
    assert mvn.dot(mvn.array([1.0, 2.0, 3.0]), mvn.array([4.0, 5.0, 6.0])) == 32.0
    assert mvn.dot(mvn.array([1, 2, 3]), mvn.array([4, 5, 6])) == 32
    assert type(mvn.dot(mvn.array([1, 2, 3]), mvn.array([4, 5, 6]))) is int
    assert mvn.dot(2, 3) == 6
    assert mvn.dot(True, True) == 1
    assert mvn.dot(a=2.0, b=4.0) == 8.0
    big = mvn.full(2, 2**16, dtype=mvn.i32)
    assert mvn.dot(big, big) == 0  # 2 * 2^32 wraps in 32 bits
    assert mvn.dot(mvn.full(3, 2**62), mvn.full(3, 2)) == -2**63


@pytest.mark.parametrize("a, b, error, message", [
    (mvn.array([1.0], dtype=mvn.f32), mvn.array([1.0]), TypeError, "dot requires matching dtypes"),
    (2, 3.0, TypeError, "dot requires matching dtypes"),
    (mvn.array([1]), 1.5, TypeError, "dot requires matching dtypes"),
    (mvn.array([True]), mvn.array([True]), TypeError, "dot does not support bool arrays"),
    ([1, 2], mvn.array([1, 2]), TypeError, "dot expected arrays"),
    (mvn.array([1, 2]), "ab", TypeError, "dot expected arrays"),
    (None, None, TypeError, "dot expected arrays"),
    (mvn.ones((2, 2)), mvn.ones(2), ValueError, "dot requires 1-D"),
    (mvn.ones(2), mvn.ones((2, 1)), ValueError, "dot requires 1-D"),
    (mvn.ones(3), mvn.ones(4), ValueError, "dot size mismatch"),
])
def test_dot_errors(a, b, error, message):
    with pytest.raises(error, match=f"^{message}$"):
        mvn.dot(a, b)


def test_dot_int_out_of_range():
    with pytest.raises(RuntimeError):
        mvn.dot(2**64, 1)


@pytest.mark.parametrize("values, p, expected", [
    ([3.0, -4.0], 2, 5.0),
    ([3.0, -4.0], 1, 7.0),
    ([3.0, -4.0], 0, 4.0),
    ([math.nan, -2.0], 0, 2.0),
    ([math.nan, math.nan], 0, 0.0),
    ([math.nan, -2.0], 2, math.nan),
    ([math.nan, -2.0], 1, math.nan),
    ([-math.inf, 1.0], 0, math.inf),
])
def test_norm_values(values, p, expected):
    got = mvn.norm(mvn.array(values), p)
    assert type(got) is float
    assert got == expected or (math.isnan(expected) and math.isnan(got))


@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
def test_norm_all_types_in_double(dtype):
    v = np.random.default_rng(1).integers(-5, 5, 101)
    a = mvn.array(v.astype(np.bool_) if dtype is mvn.bool else v, dtype=dtype)
    x = np.asarray(a).astype(np.float64)
    acc1 = acc2 = 0.0
    for e in x:
        acc1 += abs(e)
        acc2 += e * e
    assert mvn.norm(a) == math.sqrt(acc2) == mvn.norm(a, p=2)
    assert mvn.norm(a, 1) == acc1
    assert mvn.norm(a, 0) == np.abs(x).max()


def test_norm_of_bool_and_defaults():
    t = mvn.array([True, False, True])
    assert mvn.norm(t) == math.sqrt(2) and mvn.norm(t, 0) == 1.0
    assert mvn.norm(a=mvn.array([3.0, 4.0])) == 5.0


# An empty vector: its dot product is the empty sum, its norms 0.0 (NumPy's
# 1- and 2-norms; NumPy refuses the infinity norm of nothing).
@pytest.mark.parametrize("dtype", [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool])
def test_empty_vectors(dtype):
    e = mvn.zeros(0, dtype=dtype)
    for p in (0, 1, 2):
        got = mvn.norm(e, p)
        assert type(got) is float and got == 0.0 and math.copysign(1, got) == 1
    assert mvn.norm(e) == np.linalg.norm(np.zeros(0)) == np.linalg.norm(np.zeros(0), 1)
    with pytest.raises(ValueError, match=r"^norm: only p=0\(inf\),1,2$"):
        mvn.norm(e, 3)
    if dtype is not mvn.bool:
        got = mvn.dot(e, e)
        assert type(got) is (float if dtype in (mvn.f32, mvn.f64) else int) and got == 0
        assert got == np.dot(np.zeros(0, NP_TYPE[dtype.name]), np.zeros(0, NP_TYPE[dtype.name]))
        with pytest.raises(ValueError, match="^dot size mismatch$"):
            mvn.dot(e, mvn.ones(1, dtype=dtype))


@pytest.mark.parametrize("dtype", [mvn.f64, mvn.i64, mvn.bool])
def test_vector_operations_refuse_no_dimensions(dtype):
    s = mvn.ones((), dtype=dtype)
    with pytest.raises(ValueError, match="^norm requires 1-D$"):
        mvn.norm(s)
    if dtype is not mvn.bool:
        with pytest.raises(ValueError, match="^dot requires 1-D$"):
            mvn.dot(s, s)


@pytest.mark.parametrize("p", [3, -1, 2**31 - 1])
def test_norm_rejects_other_p(p):
    with pytest.raises(ValueError, match=r"^norm: only p=0\(inf\),1,2$"):
        mvn.norm(mvn.ones(3), p)


@pytest.mark.parametrize("p", [0, 1, 2, 5])
def test_norm_requires_one_dimension_before_p(p):
    with pytest.raises(ValueError, match="^norm requires 1-D$"):
        mvn.norm(mvn.ones((2, 2)), p)


@pytest.mark.parametrize("a, p", [([1.0, 2.0], 2), (3.0, 2)])
def test_norm_argument_kinds(a, p):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        mvn.norm(a, p)


@pytest.mark.parametrize("p, exc, message", [
    (1.0, TypeError, "norm: p must be an int"),
    (None, TypeError, "norm: p must be an int"),
    ("2", TypeError, "norm: p must be an int"),
    (2**31, ValueError, "norm: only p=0(inf),1,2"),
    (-2**63, ValueError, "norm: only p=0(inf),1,2"),
    (2**64, RuntimeError, "cannot convert 18446744073709551616 to i64"),
])
def test_norm_p_is_read_as_every_int_argument(p, exc, message):
    with pytest.raises(exc) as info:
        mvn.norm(mvn.ones(2), p)
    assert str(info.value) == message
