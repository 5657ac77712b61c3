import math
import re

import pytest

import morvane as mvn


def test_properties():
    a = mvn.zeros((2, 3))
    assert a.shape == (2, 3)
    assert a.strides == (3, 1)
    assert a.ndim == 2
    assert a.size == 6
    assert a.layout == "row-major"
    assert len(a) == 2


@pytest.mark.parametrize("a, truth", [
    (mvn.full(1, 0.0), False),
    (mvn.full(1, -0.0), False),
    (mvn.full(1, math.nan), True),
    (mvn.full((1, 1), 5), True),
    (mvn.full(1, 0, dtype=mvn.i32), False),
    (mvn.full(1, False), False),
])
def test_truth_value(a, truth):
    assert bool(a) is truth


def test_truth_value_of_many_elements():
    with pytest.raises(TypeError, match="^the truth value of an array with more than one element is ambiguous$"):
        bool(mvn.zeros(2))


@pytest.mark.parametrize("a, as_int, as_float", [
    (mvn.array([842084657], dtype=mvn.i32), 842084657, 842084657.0),  # bytes that read as the text "1112"
    (mvn.array([2.5]), 2, 2.5),
    (mvn.array([[[-2.75]]], dtype=mvn.f32), -2, -2.75),
    (mvn.array([[2**62 + 1]]), 2**62 + 1, float(2**62 + 1)),
    (mvn.array([-2**63]), -2**63, -2.0**63),
    (mvn.array([1e300]), int(1e300), 1e300),
    (mvn.array([-0.0]), 0, -0.0),
    (mvn.array([True]), 1, 1.0),
    (mvn.array([[False]]), 0, 0.0),
    (mvn.arange(12).reshape((2, 3, 2))[1, 2, 1], 11, 11.0),
    (mvn.arange(12.0).reshape((3, 4))[1:2, 2:3], 6, 6.0),
])
def test_one_element_to_python_scalar(a, as_int, as_float):
    i, f = int(a), float(a)
    assert type(i) is int and i == as_int
    assert type(f) is float and f == as_float and math.copysign(1, f) == math.copysign(1, as_float)


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, 1e19, -7.9, 0.5])
@pytest.mark.parametrize("dt", [mvn.f64, mvn.f32])
def test_int_of_a_float_element_is_pythons_int(value, dt):
    a = mvn.full((1, 1), value, dtype=dt)
    element = a.tolist()[0][0]
    try:
        expected = int(element)
    except (ValueError, OverflowError) as e:
        with pytest.raises(type(e), match=f"^{re.escape(str(e))}$"):
            int(a)
    else:
        assert int(a) == expected


@pytest.mark.parametrize("a", [mvn.zeros(2), mvn.zeros((1, 2), dtype=mvn.i32), mvn.ones((2, 1, 1), dtype=mvn.bool)])
@pytest.mark.parametrize("convert", [int, float])
def test_only_one_element_converts_to_python_scalar(a, convert):
    with pytest.raises(TypeError, match="^only arrays of one element can be converted to Python scalars$"):
        convert(a)


def test_one_element_array_is_not_an_index():
    a = mvn.array([1])
    with pytest.raises(TypeError):
        [10, 20][a]
    with pytest.raises(TypeError):
        range(a)


def test_iteration_is_flat_and_keeps_array_alive():
    a = mvn.arange(4).reshape((2, 2))
    it = iter(a)
    del a
    assert list(it) == [0, 1, 2, 3]
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)
    assert type(iter(mvn.zeros(1))).__name__ == "morvane_array_iterator"


@pytest.mark.parametrize("a, text", [
    (mvn.arange(1, 4), "array([1, 2, 3], dtype=i64)"),
    (mvn.arange(1.0, 5.0).reshape((2, 2)), "array([[1.0, 2.0], [3.0, 4.0]], dtype=f64)"),
    (mvn.full(1, 0.1, dtype=mvn.f32), "array([0.10000000149011612], dtype=f32)"),
    (mvn.full(1, 1.5, dtype=mvn.f32), "array([1.5], dtype=f32)"),
    (mvn.full(2, math.inf), "array([inf, inf], dtype=f64)"),
    (mvn.ones(2, dtype=mvn.bool), "array([True, True], dtype=bool)"),
    (mvn.arange(-2, 10).reshape((2, 3, 2)),
     "array([[[-2, -1], [0, 1], [2, 3]], [[4, 5], [6, 7], [8, 9]]], dtype=i64)"),
    (mvn.array([1e16, -0.0, 1e-7, float("nan"), -float("inf")]),
     "array([1e+16, -0.0, 1e-07, nan, -inf], dtype=f64)"),
])
def test_repr_and_str(a, text):
    assert repr(a) == text
    assert str(a) == text


def test_many_unit_dimensions_do_not_recurse():
    a = mvn.ones(1).reshape((1,) * 5000)
    lst = a.tolist()
    depth = 0
    while isinstance(lst, list):
        lst = lst[0]
        depth += 1
    assert depth == 5000 and lst == 1.0
    assert list(a) == [1.0]
    assert repr(a) == "array(" + "[" * 5000 + "1.0" + "]" * 5000 + ", dtype=f64)"


@pytest.mark.parametrize("dt, fmt, itemsize", [
    (mvn.f32, "f", 4), (mvn.f64, "d", 8), (mvn.i32, "i", 4), (mvn.i64, "q", 8), (mvn.bool, "?", 1)])
def test_memoryview_export(dt, fmt, itemsize):
    a = mvn.ones((2, 3), dtype=dt)
    m = memoryview(a)
    assert m.format == fmt
    assert m.itemsize == itemsize
    assert m.shape == (2, 3)
    assert m.strides == (3 * itemsize, itemsize)
    assert m.readonly is False
    assert m.tolist() == a.tolist()
    m[1, 2] = 0
    assert a.tolist()[1][2] in (0, False)


@pytest.mark.parametrize("shape", [(5,), (2, 3), (2, 1, 3, 2), (1, 2, 1, 2, 1, 2, 3)])
def test_views_at_once_and_after_the_array_show_its_layout(shape):
    # Views share what the array keeps for them, within and beyond four dimensions.
    a = mvn.ones(shape, dtype=mvn.i32)
    views = [memoryview(a) for _ in range(3)]
    strides = tuple(4 * math.prod(shape[k + 1:]) for k in range(len(shape)))
    del a
    for m in views:
        assert (m.shape, m.strides, m.format, m.itemsize, m.nbytes) == (shape, strides, "i", 4, 4 * math.prod(shape))
        assert m.tobytes() == b"\x01\x00\x00\x00" * math.prod(shape)


def test_numpy_sees_the_same_memory():
    np = pytest.importorskip("numpy")
    a = mvn.arange(6).reshape((2, 3))
    n = np.asarray(a)
    n[0, 0] = 42
    assert a.tolist()[0][0] == 42
    del a
    assert n.sum() == 42 + 15  # the view keeps the array alive


@pytest.mark.parametrize("shape", [(2, 3), (1, 3), (3, 1)])
def test_fortran_request_refused_unless_strides_match(shape):
    with pytest.raises(BufferError, match="^morvane array is not Fortran-contiguous$"):
        _f_contiguous_request(mvn.zeros(shape))


def test_fortran_request_of_vector_succeeds():
    _f_contiguous_request(mvn.zeros(4))


def _f_contiguous_request(obj):
    import ctypes

    class PyBuffer(ctypes.Structure):
        _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.py_object), ("len", ctypes.c_ssize_t),
                    ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                    ("format", ctypes.c_char_p), ("shape", ctypes.c_void_p), ("strides", ctypes.c_void_p),
                    ("suboffsets", ctypes.c_void_p), ("internal", ctypes.c_void_p)]

    PyBUF_F_CONTIGUOUS = 0x0040 | 0x0010 | 0x0008
    view = PyBuffer()
    get = ctypes.pythonapi.PyObject_GetBuffer
    get.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
    if get(obj, ctypes.byref(view), PyBUF_F_CONTIGUOUS) != 0:
        raise AssertionError("unreachable: ctypes raises the pending error")
    release = ctypes.pythonapi.PyBuffer_Release
    release.argtypes = [ctypes.POINTER(PyBuffer)]
    release(ctypes.byref(view))


# ---- empty and 0-d arrays ------------------------------------------------------------------

def from_bytes(shape, dtype="f64"):
    """An empty array of any shape, rebuilt as unpickling does."""
    return mvn._rebuild_array(dtype, shape, "row-major", b"")


@pytest.mark.parametrize("a, text", [
    (mvn.array(2.0), "array(2.0, dtype=f64)"),
    (mvn.array(-7, dtype=mvn.i32), "array(-7, dtype=i32)"),
    (mvn.array(True), "array(True, dtype=bool)"),
    (mvn.array([]), "array([], dtype=f64)"),
    (mvn.array([[], []], dtype=mvn.i64), "array([], shape=(2, 0), dtype=i64)"),
    (from_bytes((0, 3)), "array([], shape=(0, 3), dtype=f64)"),
    (from_bytes((2, 0, 4), "bool"), "array([], shape=(2, 0, 4), dtype=bool)"),
])
def test_repr_of_empty_and_0d_arrays(a, text):
    assert repr(a) == text and str(a) == text


@pytest.mark.parametrize("shape, nested", [
    ((0,), []),
    ((2, 0), [[], []]),
    ((0, 3), []),
    ((2, 3, 0), [[[], [], []], [[], [], []]]),
    ((2, 0, 3), [[], []]),
])
def test_empty_arrays_as_lists(shape, nested):
    a = from_bytes(shape)
    assert a.shape == shape and a.size == 0 and a.tolist() == nested
    assert len(a) == shape[0] and list(a) == []
    with pytest.raises(ValueError, match="^the truth value of an empty array is ambiguous$"):
        bool(a)
    with pytest.raises(TypeError, match="^only arrays of one element can be converted to Python scalars$"):
        float(a)


@pytest.mark.parametrize("value, dt, truth", [
    (2.5, mvn.f64, True), (-0.0, mvn.f32, False), (math.nan, mvn.f64, True), (0, mvn.i32, False),
    (-3, mvn.i64, True), (True, mvn.bool, True), (False, mvn.bool, False),
])
def test_0d_arrays_hold_one_element(value, dt, truth):
    a = mvn.array(value, dtype=dt)
    assert (a.shape, a.strides, a.ndim, a.size) == ((), (), 0, 1)
    element = a.tolist()
    assert type(element) is {mvn.f64: float, mvn.f32: float, mvn.i32: int, mvn.i64: int, mvn.bool: bool}[dt]
    assert element == value or (math.isnan(value) and math.isnan(element))
    assert bool(a) is truth
    if not math.isnan(value):
        assert int(a) == int(value)
    assert float(a) == float(value) or math.isnan(value)
    with pytest.raises(TypeError, match=r"^len\(\) of unsized object$"):
        len(a)
    with pytest.raises(TypeError, match="^iteration over a 0-d array$"):
        iter(a)
