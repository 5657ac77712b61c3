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
