import pickle

import pytest

import morvane as mvn

DTYPES = [(mvn.f32, 16, "f32", 4), (mvn.f64, 17, "f64", 8), (mvn.i32, 3, "i32", 4),
          (mvn.i64, 4, "i64", 8), (mvn.bool, 28, "bool", 1)]


@pytest.mark.parametrize("dt, code, name, itemsize", DTYPES)
def test_singletons(dt, code, name, itemsize):
    assert hash(dt) == code
    assert dt.name == name
    assert repr(dt) == str(dt) == f"dtype('{name}')"
    a = mvn.zeros(2, dtype=dt)
    assert a.dtype is dt
    assert a.itemsize == itemsize


def test_comparisons():
    assert mvn.f32 == mvn.f32
    assert not (mvn.f32 == mvn.f64)
    assert mvn.f32 != mvn.i32
    assert not (mvn.f32 != mvn.f32)
    assert (mvn.f32 == 16) is False
    assert (mvn.f32 != "f32") is True
    assert (mvn.f32 == None) is False  # noqa: E711
    assert (mvn.f32 != None) is True  # noqa: E711
    assert mvn.f32.__eq__("f32") is NotImplemented
    assert mvn.f32.__ne__(16) is NotImplemented
    assert {mvn.f32: 1}[mvn.f32] == 1


@pytest.mark.parametrize("bad", ["F32", "float16", "f32 ", "\ud800", complex, 16, True, object()])
@pytest.mark.parametrize("make", [
    lambda dt: mvn.zeros(3, dtype=dt),
    lambda dt: mvn.ones(3, dtype=dt),
    lambda dt: mvn.empty(3, dtype=dt),
    lambda dt: mvn.full(3, 1, dtype=dt),
    lambda dt: mvn.zeros(3).astype(dt),
])
def test_bad_dtype_argument(make, bad):
    with pytest.raises(TypeError, match=r"^dtype must be one of mvn\.f32, mvn\.f64, mvn\.i32, mvn\.i64, mvn\.bool_$"):
        make(bad)


def test_foreign_dtype_rejected():
    np = pytest.importorskip("numpy")
    with pytest.raises(TypeError, match="dtype must be one of"):
        mvn.zeros(2, dtype=np.float16)


@pytest.mark.parametrize("dt, numpy_name, fmt", [
    (mvn.f32, "float32", "f"), (mvn.f64, "float64", "d"), (mvn.i32, "int32", "i"),
    (mvn.i64, "int64", "q"), (mvn.bool, "bool", "?"),
])
def test_every_exchange_names_the_same_type(dt, numpy_name, fmt):
    np = pytest.importorskip("numpy")
    a = mvn.zeros(2, dtype=dt)
    assert getattr(mvn._morvane_nb, dt.name) is dt
    assert memoryview(a).format == fmt and np.dtype(fmt) == np.dtype(numpy_name)
    for exported in [np.asarray(a), np.from_dlpack(a)]:
        assert exported.dtype == np.dtype(numpy_name)
    nd = np.zeros(2, dtype=numpy_name)
    for imported in [mvn.array(nd), mvn.from_dlpack(nd), mvn.array(memoryview(a)), mvn.zeros(1, dtype=numpy_name),
                     mvn.zeros(1, dtype=np.dtype(numpy_name)), pickle.loads(pickle.dumps(a, protocol=4))]:
        assert imported.dtype is dt
    assert a.__reduce_ex__(4)[1][0] == dt.name
