import pytest

import morvane as mvn

np = pytest.importorskip("numpy")

ALL = [mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool]
NP_TYPE = {"bool": np.bool_, "i32": np.int32, "i64": np.int64, "f32": np.float32, "f64": np.float64}


def random_array(dtype, shape, seed=0):
    v = np.random.default_rng(seed).integers(-9, 9, size=shape).astype(NP_TYPE[dtype.name])
    return mvn.array(v), v


@pytest.mark.parametrize("dtype", ALL)
@pytest.mark.parametrize("shape", [(1, 1), (2, 3), (3, 2), (1, 7), (7, 1), (33, 65), (100, 3)])
def test_transpose_and_T(dtype, shape):
    a, v = random_array(dtype, shape)
    for out in (a.transpose(), a.T):
        assert out is not a
        assert out.shape == shape[::-1] and out.dtype is dtype and out.layout == "row-major"
        assert np.array_equal(np.asarray(out), v.T)
    assert a.T.T.tolist() == a.tolist()
    assert a.T is not a.T  # a fresh copy on every access
    assert np.array_equal(np.asarray(a), v)


@pytest.mark.parametrize("shape", [(3,), (2, 2, 2), (1, 1, 1, 1)])
def test_transpose_requires_two_dimensions(shape):
    a = mvn.ones(shape)
    with pytest.raises(ValueError, match=r"^transpose\(\) requires 2-D$"):
        a.transpose()
    with pytest.raises(ValueError, match=r"^\.T requires 2-D$"):
        a.T


@pytest.mark.parametrize("dtype", ALL)
@pytest.mark.parametrize("shape", [(1, 1), (2, 4), (5, 3), (4, 4)])
def test_diagonal(dtype, shape):
    a, v = random_array(dtype, shape, seed=1)
    d = mvn.diagonal(a)
    assert d.shape == (min(shape),) and d.dtype is dtype and d.layout == "row-major"
    assert np.array_equal(np.asarray(d), np.diagonal(v))
    assert np.array_equal(np.asarray(mvn.diagonal(A=a)), np.diagonal(v))


@pytest.mark.parametrize("dtype", ALL)
@pytest.mark.parametrize("n", [1, 3, 10])
def test_diag(dtype, n):
    d, v = random_array(dtype, (n,), seed=2)
    m = mvn.diag(d)
    assert m.shape == (n, n) and m.dtype is dtype and m.layout == "row-major"
    assert np.array_equal(np.asarray(m), np.diag(v))
    assert mvn.diagonal(mvn.diag(d)).tolist() == d.tolist()
    assert mvn.diag(d=d).tolist() == m.tolist()


def test_diag_examples():
    assert mvn.diag(mvn.array([1, 2, 3])).tolist() == [[1, 0, 0], [0, 2, 0], [0, 0, 3]]
    assert mvn.diag(mvn.array([True, True])).tolist() == [[True, False], [False, True]]


@pytest.mark.parametrize("shape", [(3,), (2, 2, 2)])
def test_diagonal_requires_two_dimensions(shape):
    with pytest.raises(ValueError, match="^diagonal requires 2-D$"):
        mvn.diagonal(mvn.ones(shape))


@pytest.mark.parametrize("shape", [(2, 2), (1, 1), (2, 1, 1)])
def test_diag_requires_one_dimension(shape):
    with pytest.raises(ValueError, match="^diag requires 1-D$"):
        mvn.diag(mvn.ones(shape))


@pytest.mark.parametrize("fn", [mvn.diagonal, mvn.diag])
@pytest.mark.parametrize("arg", [[1, 2], [[1, 0], [0, 1]], 3, None])
def test_diagonal_and_diag_take_only_arrays(fn, arg):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        fn(arg)


@pytest.mark.parametrize("dtype", ALL)
@pytest.mark.parametrize("shape", [(0, 3), (3, 0), (0, 0), ()])
def test_transpose_diagonal_and_diag_of_degenerate_shapes(dtype, shape):
    a = mvn.ones(shape, dtype=dtype)
    v = np.ones(shape, dtype=NP_TYPE[dtype.name])
    for out in (a.transpose(), a.T):
        assert out is not a and out.dtype is dtype
        assert out.shape == v.T.shape and out.tolist() == v.T.tolist()
    if v.ndim == 2:
        d = mvn.diagonal(a)
        assert d.dtype is dtype and d.shape == np.diagonal(v).shape == (0,)
        m = mvn.diag(d)
        assert m.dtype is dtype and m.shape == np.diag(np.diagonal(v)).shape == (0, 0)
    else:
        with pytest.raises(ValueError, match="^diagonal requires 2-D$"):
            mvn.diagonal(a)
        with pytest.raises(ValueError, match="^diag requires 1-D$"):
            mvn.diag(a)
