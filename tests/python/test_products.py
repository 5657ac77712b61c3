import math
import random

import numpy as np
import pytest

import morvane as mvn

NP = {mvn.f32: np.float32, mvn.f64: np.float64, mvn.i32: np.int32, mvn.i64: np.int64}
FLOATS = [mvn.f32, mvn.f64]
NUMERIC = [mvn.f32, mvn.f64, mvn.i32, mvn.i64]


def random_np(shape, dtype, rng):
    kind = NP[dtype]
    if dtype in FLOATS:
        values = rng.uniform(-1, 1, shape)
        values[rng.random(shape) < 0.05] = 0.0
        values[rng.random(shape) < 0.05] = -0.0
        return values.astype(kind)
    info = np.iinfo(kind)
    return rng.integers(info.min, info.max, shape, dtype=kind, endpoint=True)


def to_mvn(a, dtype):
    return mvn.array(a.tolist(), dtype)


def to_np(a, dtype):
    return np.array(a.tolist(), dtype=NP[dtype]).reshape(a.shape)


def fma(a, b, c, kind):
    """One fused multiply-add in `kind`: a single rounding of a*b + c."""
    if kind is np.float64:
        return np.float64(math.fma(float(a), float(b), float(c)))
    # a*b is exact in the 64-bit significand; the sum rounds twice (64, then
    # 24 bits), which differs from one rounding with negligible probability.
    return np.float32(np.longdouble(a) * np.longdouble(b) + np.longdouble(c))


def chain(a_row, b_col, kind):
    """An element of a float product: its updates in ascending k, from +0."""
    c = kind(0)
    for x, y in zip(a_row, b_col):
        c = fma(x, y, c, kind)
    return c


def same_bits(x, y):
    return np.asarray(x).tobytes() == np.asarray(y).tobytes()


def batch_index(shape, batch):
    """The operand slice that a result batch index reads, right-aligned, with
    extent-1 dimensions reused."""
    d = len(shape) - 2
    return tuple(0 if shape[k] == 1 else batch[len(batch) - d + k] for k in range(d))


@pytest.fixture
def rng():
    return np.random.default_rng(20240611)


# --- results ------------------------------------------------------------------------

PRODUCT_SHAPES = [
    ((3, 4), (4, 5)),  # portable kernel (60 multiply-adds)
    ((5, 9), (9, 91)),  # 4095 multiply-adds: still portable
    ((16, 16), (16, 16)),  # 4096: the first vector size
    ((37, 53), (53, 29)),  # edge tiles in both directions
    ((2, 3, 4), (4, 5)),  # one matrix reused for every slice
    ((4, 5), (3, 5, 2)),
    ((2, 1, 7, 6), (3, 6, 9)),  # batches (2, 1) and (3,) broadcast to (2, 3)
    ((1, 1), (1, 1)),
    ((1, 300), (300, 1)),
]


@pytest.mark.parametrize("dtype", FLOATS)
@pytest.mark.parametrize("sa,sb", PRODUCT_SHAPES)
def test_matmul_is_the_fma_chain_bit_for_bit(dtype, sa, sb, rng):
    kind = NP[dtype]
    a, b = random_np(sa, dtype, rng), random_np(sb, dtype, rng)
    c = to_np(mvn.matmul(to_mvn(a, dtype), to_mvn(b, dtype)), dtype)
    want_shape = np.matmul(a, b).shape
    assert c.shape == want_shape
    for index in np.ndindex(*want_shape):
        batch, i, j = index[:-2], index[-2], index[-1]
        a_row = a[batch_index(sa, batch) + (i,)]
        b_col = b[batch_index(sb, batch) + (slice(None), j)]
        assert same_bits(c[index], chain(a_row, b_col, kind)), index


@pytest.mark.parametrize("dtype", FLOATS)
@pytest.mark.parametrize("sa,sb", [((300, 257), (257, 310)), ((700, 40), (40, 200)), ((24, 100), (100, 3100)),
                                   ((64, 64, 64), (64, 64, 64)), ((2, 150, 150), (150, 150))])
def test_large_products_sampled_against_the_chain(dtype, sa, sb, rng):
    # Products shared with the worker pool: by rows, by columns, by slices and
    # slice by slice.
    kind = NP[dtype]
    a, b = random_np(sa, dtype, rng), random_np(sb, dtype, rng)
    c = to_np(to_mvn(a, dtype) @ to_mvn(b, dtype), dtype)
    np.testing.assert_allclose(c, np.matmul(a, b), rtol=1e-3 if dtype == mvn.f32 else 1e-10, atol=1e-3)
    picks = random.Random(7)
    for _ in range(40):
        index = tuple(picks.randrange(n) for n in c.shape)
        batch, i, j = index[:-2], index[-2], index[-1]
        a_row = a[batch_index(sa, batch) + (i,)]
        b_col = b[batch_index(sb, batch) + (slice(None), j)]
        assert same_bits(c[index], chain(a_row, b_col, kind)), index


@pytest.mark.parametrize("dtype", [mvn.i32, mvn.i64])
@pytest.mark.parametrize("sa,sb", PRODUCT_SHAPES + [((130, 70), (70, 90)), ((8, 40, 30), (30, 50))])
def test_integer_products_wrap_like_numpy(dtype, sa, sb, rng):
    a, b = random_np(sa, dtype, rng), random_np(sb, dtype, rng)
    with np.errstate(over="ignore"):
        want = np.matmul(a, b)  # NumPy's integer products wrap too
    c = to_mvn(a, dtype) @ to_mvn(b, dtype)
    assert c.dtype == dtype
    assert np.array_equal(to_np(c, dtype), want)


def test_i32_overflow_wraps_in_32_bits():
    a = mvn.array([[65536, 2]], mvn.i32)
    b = mvn.array([[65536], [3]], mvn.i32)
    assert (a @ b).tolist() == [[6]]
    a64 = mvn.array([[2**62, 3]], mvn.i64)
    assert (a64 @ mvn.array([[4], [5]], mvn.i64)).tolist() == [[15]]


def test_positive_zero_start():
    # Every chain starts at +0: a sum of negative zeros is +0.
    a = mvn.array([[-0.0, -0.0]])
    b = mvn.array([[1.0], [1.0]])
    assert math.copysign(1, (a @ b).tolist()[0][0]) == 1.0


def test_vectors_give_python_scalars():
    for dtype, kind in [(mvn.f32, float), (mvn.f64, float), (mvn.i32, int), (mvn.i64, int)]:
        x = mvn.array([1, 2, 3], dtype)
        y = mvn.array([4, 5, 6], dtype)
        r = x @ y
        assert type(r) is kind and r == 32
        assert type(mvn.matmul(x, y)) is kind
    assert mvn.matmul(2, 3) == 6
    assert mvn.matmul(True, True) == 1  # bools arrive as i32
    assert 2.0 @ mvn.array([3.0]) == 6.0  # float.__matmul__ declines; Array.__rmatmul__ answers
    assert mvn.array([0.1], mvn.f32) @ mvn.array([0.1], mvn.f32) == float(np.float32(0.1) * np.float32(0.1))


@pytest.mark.parametrize("dtype", NUMERIC)
def test_operands_are_left_unchanged(dtype, rng):
    a, b = random_np((4, 6), dtype, rng), random_np((6, 3), dtype, rng)
    x, y = to_mvn(a, dtype), to_mvn(b, dtype)
    before = (x.tolist(), y.tolist())
    z = x @ y
    mvn.matvec(x, to_mvn(b[:, 0], dtype))
    assert (x.tolist(), y.tolist()) == before
    assert z.shape == (4, 3) and z.dtype == dtype


def test_rmatmul_operand_order(rng):
    a, b = random_np((3, 4), mvn.f64, rng), random_np((4, 2), mvn.f64, rng)
    x, y = to_mvn(a, mvn.f64), to_mvn(b, mvn.f64)
    assert y.__rmatmul__(x).tolist() == (x @ y).tolist()


# --- matvec -----------------------------------------------------------------------------

def row_sums(a, x):
    """y[..., i] = sum over j of a[..., i, j] * x[..., j] in ascending j from 0,
    each product rounded before its addition (NumPy never fuses)."""
    y = np.zeros(np.broadcast_shapes(a.shape[:-1], x.shape[:-1] + (1,)), dtype=a.dtype)
    with np.errstate(over="ignore"):
        for j in range(a.shape[-1]):
            y = y + a[..., :, j] * x[..., None, j]
    return y


MATVEC_SHAPES = [
    ((3, 4), (4,)),
    ((2, 3, 4), (4,)),
    ((3, 4), (5, 4)),  # row k of the result is A times vector k
    ((2, 1, 17, 9), (3, 9)),
    ((1, 1), (1,)),
    ((67, 45), (45,)),
    ((1000, 600), (600,)),  # shared with the worker pool
    ((50, 40, 30), (50, 30)),
]


@pytest.mark.parametrize("dtype", NUMERIC)
@pytest.mark.parametrize("sa,sx", MATVEC_SHAPES)
def test_matvec_adds_each_row_in_order(dtype, sa, sx, rng):
    a, x = random_np(sa, dtype, rng), random_np(sx, dtype, rng)
    y = mvn.matvec(to_mvn(a, dtype), to_mvn(x, dtype))
    assert y.dtype == dtype
    want = row_sums(a, x)
    got = to_np(y, dtype)
    assert got.shape == want.shape
    assert same_bits(got, want)
    if dtype in FLOATS:
        np.testing.assert_allclose(got, np.einsum("...ij,...j->...i", a, x), rtol=1e-3, atol=1e-3)


def test_matvec_shapes():
    A = mvn.ones((3, 4))
    assert mvn.matvec(A, mvn.ones(4)).shape == (3,)
    assert mvn.matvec(mvn.ones((2, 3, 4)), mvn.ones(4)).shape == (2, 3)
    assert mvn.matvec(A, mvn.ones((5, 4))).shape == (5, 3)
    assert mvn.matvec(A, mvn.ones((5, 4))).tolist() == [[4.0] * 3] * 5


# --- failures -------------------------------------------------------------------------

def f64(shape):
    return mvn.ones(shape, mvn.f64)


# Extents of 0 anywhere: an empty product, or sums of nothing (+0), as NumPy gives.
@pytest.mark.parametrize("sa,sb", [
    ((2, 0), (0, 3)),
    ((0, 3), (3, 2)),
    ((3, 2), (2, 0)),
    ((0, 0), (0, 0)),
    ((0, 2, 3), (3, 4)),
    ((2, 0, 3), (3, 4)),
    ((4, 3, 0), (0, 5)),
    ((2, 1, 2, 0), (0, 0, 3)),
    ((0,), (0,)),
    ((1, 0), (0, 1)),
])
@pytest.mark.parametrize("dtype", NUMERIC)
def test_products_with_extents_of_zero(sa, sb, dtype):
    want = np.ones(sa, NP[dtype]) @ np.ones(sb, NP[dtype])
    got = mvn.ones(sa, dtype) @ mvn.ones(sb, dtype)
    if want.ndim == 0:
        assert type(got) is (float if dtype in FLOATS else int) and got == 0
        return
    assert got.dtype is dtype and got.shape == want.shape and got.tolist() == want.tolist()
    assert all(math.copysign(1, x) == 1 for x in np.asarray(got).ravel().tolist())


@pytest.mark.parametrize("sa,sx", [((3, 0), (0,)), ((0, 3), (3,)), ((2, 0, 4), (4,)), ((3, 0), (5, 0)),
                                   ((0, 0), (0,)), ((2, 3, 0), (1, 0))])
@pytest.mark.parametrize("dtype", NUMERIC)
def test_matvec_with_extents_of_zero(sa, sx, dtype):
    want = (np.ones(sa, NP[dtype]) @ np.ones(sx, NP[dtype])[..., None])[..., 0]
    got = mvn.matvec(mvn.ones(sa, dtype), mvn.ones(sx, dtype))
    assert got.dtype is dtype and got.shape == want.shape and got.tolist() == want.tolist()


@pytest.mark.parametrize("call,kind,message", [
    (lambda: mvn.matmul(f64(3), f64((3, 2))), ValueError, "matmul requires >=2-D"),
    (lambda: mvn.matmul(f64((3, 2)), f64(2)), ValueError, "matmul requires >=2-D"),
    (lambda: f64((2, 2)) @ 2.0, ValueError, "matmul requires >=2-D"),
    (lambda: mvn.ones((2, 2), mvn.f32) @ 2.0, TypeError, "matmul requires matching dtypes"),
    (lambda: mvn.matmul(f64((2, 3)), f64((2, 3))), ValueError, "matmul inner dims mismatch"),
    (lambda: mvn.matmul(mvn.ones((2, 3), mvn.f32), mvn.ones((2, 3), mvn.f32)), ValueError,
     "matmul inner dims mismatch"),
    (lambda: mvn.matmul(mvn.ones((2, 3), mvn.i64), mvn.ones((2, 3), mvn.i64)), ValueError, "matmul inner dims"),
    (lambda: mvn.matmul(mvn.ones((4, 2, 3), mvn.i32), mvn.ones((2, 3), mvn.i32)), ValueError, "matmul inner dims"),
    (lambda: mvn.matmul(f64((2, 2, 2)), f64((3, 2, 2))), ValueError, "matmul: incompatible batch shapes"),
    (lambda: mvn.matmul(f64((2, 1, 2, 2)), f64((3, 2, 2, 2))), ValueError, "matmul: incompatible batch shapes"),
    (lambda: mvn.matmul(f64((2, 2)), mvn.ones((2, 2), mvn.f32)), TypeError, "matmul requires matching dtypes"),
    (lambda: mvn.matmul(mvn.ones((2, 2), mvn.bool), f64((2, 2))), TypeError, "matmul requires matching dtypes"),
    (lambda: mvn.matmul(mvn.ones((2, 2), mvn.bool), mvn.ones((2, 2), mvn.bool)), TypeError,
     "matmul does not support bool arrays"),
    (lambda: mvn.matmul(f64(2), 1), TypeError, "matmul requires matching dtypes"),
    (lambda: mvn.matmul(f64((2, 2)), [[1.0, 0.0], [0.0, 1.0]]), TypeError, "matmul expected arrays"),
    (lambda: mvn.matmul("x", f64((2, 2))), TypeError, "matmul expected arrays"),
    (lambda: mvn.matmul(None, None), TypeError, "matmul expected arrays"),
    (lambda: mvn.matmul(f64(3), f64(4)), ValueError, "dot size mismatch"),
    (lambda: mvn.matvec([[1.0]], f64(1)), TypeError, "matvec expected arrays"),
    (lambda: mvn.matvec(f64((2, 2)), "x"), TypeError, "matvec expected arrays"),
    (lambda: mvn.matvec(f64((2, 2)), mvn.ones(2, mvn.f32)), TypeError, "matvec requires matching dtypes"),
    (lambda: mvn.matvec(mvn.ones((2, 2), mvn.bool), mvn.ones(2, mvn.bool)), TypeError,
     "matvec does not support bool arrays"),
    (lambda: mvn.matvec(f64(2), f64(2)), ValueError, "matvec: A must be >=2-D"),
    (lambda: mvn.matvec(2.0, 2.0), ValueError, "matvec: A must be >=2-D"),
    (lambda: mvn.matvec(f64((3, 4)), f64(3)), ValueError, "matvec inner dims"),
    (lambda: mvn.matvec(f64((3, 4)), f64((2, 3))), ValueError, "matvec inner dims (batched)"),
    (lambda: mvn.matvec(f64((2, 3, 4)), f64((3, 4))), ValueError, "matmul: incompatible batch shapes"),
    (lambda: mvn.matvec(f64((2, 2)), f64(())), ValueError, "matvec: x must be >=1-D"),
    (lambda: mvn.matmul(f64(()), f64((2, 2))), ValueError, "matmul requires >=2-D"),
    (lambda: mvn.matmul(f64((0, 2)), f64((0, 2))), ValueError, "matmul inner dims mismatch"),
    (lambda: mvn.matmul(f64((2, 0, 2)), f64((3, 2, 2))), ValueError, "matmul: incompatible batch shapes"),
    (lambda: mvn.matmul(f64(0), f64(1)), ValueError, "dot size mismatch"),
    (lambda: mvn.matvec(f64((3, 0)), f64(1)), ValueError, "matvec inner dims"),
])
def test_failures(call, kind, message):
    with pytest.raises(kind) as info:
        call()
    assert str(info.value) == message


def test_check_order():
    # Conversion, then matching dtypes, then bool, then dimensions.
    with pytest.raises(TypeError, match="^matmul expected arrays$"):
        mvn.matmul(mvn.ones(2, mvn.bool), "x")
    with pytest.raises(TypeError, match="^matmul requires matching dtypes$"):
        mvn.matmul(mvn.ones(2, mvn.bool), f64((2, 3, 4)))
    with pytest.raises(TypeError, match="^matmul does not support bool arrays$"):
        mvn.matmul(mvn.ones(2, mvn.bool), mvn.ones(3, mvn.bool))
    with pytest.raises(ValueError, match="^matmul requires >=2-D$"):
        mvn.matmul(f64(2), f64((3, 3, 3)))
    with pytest.raises(ValueError, match="^matmul inner dims mismatch$"):
        mvn.matmul(f64((2, 2, 3)), f64((3, 2, 2)))
    with pytest.raises(TypeError, match="^matvec requires matching dtypes$"):
        mvn.matvec(f64(2), mvn.ones(2, mvn.i64))


def test_operator_declines_what_it_cannot_convert():
    a = f64((2, 2))
    assert a.__matmul__([[1.0, 0.0], [0.0, 1.0]]) is NotImplemented
    assert a.__rmatmul__("x") is NotImplemented
    assert a.__matmul__(None) is NotImplemented
    with pytest.raises(TypeError, match="unsupported operand"):
        a @ [[1.0, 0.0], [0.0, 1.0]]
    with pytest.raises(TypeError, match="unsupported operand"):
        "x" @ a

    class Reflecting:
        def __rmatmul__(self, other):
            return ("reflected", other.shape)

    assert a @ Reflecting() == ("reflected", (2, 2))
    # The sparse classes answer through their reflected method.
    csr = mvn.CsrMatrix([[1.0, 0.0], [0.0, 2.0]])
    assert a.__matmul__(csr) is NotImplemented
    assert (a @ csr).tolist() == [[1.0, 2.0], [1.0, 2.0]]


def test_huge_int_operand_fails_in_conversion():
    with pytest.raises(RuntimeError):
        f64((2, 2)) @ 2**70


def test_products_in_a_forked_child(run_isolated):
    # The parent's workers do not exist in the child: products large enough to
    # be split across the pool must still work there.
    result = run_isolated("""
        import os
        import morvane as mvn
        a = mvn.ones((300, 300))
        assert (a @ a).tolist()[0][0] == 300.0
        pid = os.fork()
        if pid == 0:
            ok = (a @ a).tolist()[299][299] == 300.0
            ok = ok and mvn.matvec(mvn.ones((800, 800)), mvn.ones(800)).tolist()[0] == 800.0
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        print("done")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "done"


# A product can be far larger than its operands: one beyond memory is a
# MemoryError naming the product, its shape and type, and nothing is kept.
@pytest.mark.parametrize("a_shape, b_shape, shape", [
    ((2**23, 1), (1, 2**23), "(8388608, 8388608)"),
    ((2**23, 1, 1, 1), (1, 2**23, 1, 1), "(8388608, 8388608, 1, 1)"),  # broadcast batches
])
@pytest.mark.parametrize("call", [mvn.matmul, lambda a, b: a @ b])
def test_products_beyond_memory(a_shape, b_shape, shape, call, heap_growth):
    a, b = mvn.ones(a_shape, mvn.f32), mvn.ones(b_shape, mvn.f32)
    with pytest.raises(MemoryError) as info:
        call(a, b)
    assert str(info.value) == (f"matmul: cannot allocate an array of shape {shape} and type f32 "
                               "(not enough memory for 256 TiB)")
    assert heap_growth(lambda: call(a, b), MemoryError) < 512
