"""Exchanging arrays with NumPy, pandas, matplotlib (and torch when present):
__array__, to_numpy, the DLPack producer methods and from_dlpack."""

import copy as copying
import ctypes
import gc
import math
import pickle
import struct
import sys

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")

# (Morvane dtype, NumPy dtype, 2x3 values, a value absent from them)
DTYPES = [
    (mvn.f32, np.float32, [[1.5, -2.0, 0.25], [4.0, 5.0, -0.0]], 7.5),
    (mvn.f64, np.float64, [[1.5, -2.0, 1e300], [4.0, math.inf, -0.0]], 7.5),
    (mvn.i32, np.int32, [[1, -2, 2**31 - 1], [4, 5, -(2**31)]], 7),
    (mvn.i64, np.int64, [[1, -2, 2**63 - 1], [4, 5, -(2**63)]], 7),
    (mvn.bool_, np.bool_, [[True, False, False], [False, True, False]], True),
]
DTYPE_IDS = [d[0].name for d in DTYPES]


def sample(dt, values):
    return mvn.array(values, dtype=dt)


def assert_matches(n, a, np_dtype):
    """n is an ndarray with a's shape, dtype and elements."""
    assert isinstance(n, np.ndarray)
    assert n.dtype == np_dtype
    assert n.shape == a.shape
    assert n.tolist() == a.tolist()


def shares_memory(n, a, new_value):
    """Whether a write into `a` shows in `n` (a's [1, 2] must not hold new_value)."""
    a[1, 2] = new_value
    return bool(n[1, 2] == new_value)


# ---- __array__ / to_numpy -----------------------------------------------------------

@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
@pytest.mark.parametrize("convert", [
    lambda a, **kw: a.__array__(**kw),
    lambda a, **kw: a.to_numpy(**kw),
], ids=["__array__", "to_numpy"])
def test_array_protocol_copy_semantics(convert, dt, np_dtype, values, new_value):
    for copy, shared in [(None, True), (False, True), (True, False)]:
        a = sample(dt, values)
        n = convert(a, copy=copy)
        assert_matches(n, a, np_dtype)
        assert n.strides == tuple(s * a.itemsize for s in a.strides)
        assert n.flags.writeable
        assert shares_memory(n, a, new_value) is shared
    a = sample(dt, values)
    n = convert(a, dtype=np_dtype, copy=False)  # the array's own dtype needs no copy
    assert shares_memory(n, a, new_value)


@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_array_protocol_dtype_conversion(dt, np_dtype, values, new_value):
    other = np.complex128  # a conversion from every dtype, which no Morvane dtype is
    a = sample(dt, values)
    n = a.__array__(dtype=other)
    assert n.dtype == other and n.tolist() == np.array(values, dtype=np_dtype).astype(other).tolist()
    assert not shares_memory(n, a, new_value)
    assert a.__array__(other, True).dtype == other
    with pytest.raises(ValueError):
        a.__array__(dtype=other, copy=False)


@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_numpy_constructors(dt, np_dtype, values, new_value):
    for make, shared in [
        (np.asarray, True),
        (lambda a: np.array(a, copy=False), True),
        (np.array, False),
        (lambda a: np.array(a, copy=True), False),
    ]:
        a = sample(dt, values)
        n = make(a)
        assert_matches(n, a, np_dtype)
        assert shares_memory(n, a, new_value) is shared


def test_transposed_and_sliced_arrays_keep_their_shape():
    a = mvn.arange(24.0).reshape((2, 3, 4))
    b = a[:, 1:, ::2]
    for x in [a, b, mvn.arange(6.0).reshape((2, 3)).T]:
        for n in [np.asarray(x), x.__array__(), np.from_dlpack(x)]:
            assert_matches(n, x, np.float64)


def test_the_ndarray_keeps_the_array_alive():
    a = mvn.arange(1000.0)
    n = np.asarray(a)
    m = a.__array__()
    del a
    gc.collect()
    assert n.sum() == m.sum() == 499500.0


def test_import_does_not_import_numpy(run_isolated):
    result = run_isolated("""
        import sys
        import morvane as mvn
        a = mvn.array([[1.0, 2.0], [3.0, 4.0]])
        capsule = a.__dlpack__(max_version=(1, 0))
        del capsule
        b = mvn.from_dlpack(a)
        assert b.tolist() == a.tolist()
        assert a.__dlpack_device__() == (1, 0)
        assert "numpy" not in sys.modules, "numpy was imported"
        a.__array__()
        assert "numpy" in sys.modules
    """)
    assert result.returncode == 0, result.stderr


# ---- pandas and matplotlib ------------------------------------------------------------

@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_pandas_dataframe_of_a_2x3_array(dt, np_dtype, values, new_value):
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame(sample(dt, values))
    assert frame.shape == (2, 3)
    assert all(t == np_dtype for t in frame.dtypes)
    assert frame.values.tolist() == values


@pytest.fixture
def pyplot():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    yield plt
    plt.close("all")


def test_matplotlib_plot(pyplot):
    a = mvn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    lines = pyplot.plot(a)  # one line per column, as for an ndarray
    assert [line.get_ydata().tolist() for line in lines] == [[1.0, 4.0], [2.0, 5.0], [3.0, 6.0]]
    lines = pyplot.plot(a.T)
    assert [line.get_ydata().tolist() for line in lines] == a.tolist()
    (line,) = pyplot.plot(mvn.array([3, 1, 2]), mvn.array([0.5, 0.25, 1.0], dtype=mvn.f32))
    assert line.get_xdata().tolist() == [3, 1, 2]
    assert line.get_ydata().tolist() == [0.5, 0.25, 1.0]
    pyplot.gcf().canvas.draw()


@pytest.mark.parametrize("make", [
    lambda: mvn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
    lambda: mvn.array([[1, 2, 3], [4, 5, 6]], dtype=mvn.i32).T,
    lambda: (mvn.arange(24.0) / 24.0).reshape((2, 3, 4))[:, :, :3],  # RGB in [0, 1)
], ids=["f64", "i32-T", "rgb"])
def test_matplotlib_imshow(pyplot, make):
    a = make()
    image = pyplot.imshow(a)
    assert image.get_array().shape == a.shape
    assert image.get_array().tolist() == a.tolist()
    pyplot.gcf().canvas.draw()


# ---- DLPack export -----------------------------------------------------------------------

def test_dlpack_device():
    assert mvn.zeros(3).__dlpack_device__() == (1, 0)


@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_numpy_from_dlpack_shares_memory(dt, np_dtype, values, new_value):
    a = sample(dt, values)
    n = np.from_dlpack(a)
    assert_matches(n, a, np_dtype)
    assert n.strides == tuple(s * a.itemsize for s in a.strides)
    assert shares_memory(n, a, new_value)
    n[0, 0] = n[1, 2]  # and the other way
    assert a.tolist()[0][0] == new_value


@pytest.mark.parametrize("copy, shared", [(None, True), (False, True), (True, False)])
def test_numpy_from_dlpack_copy(copy, shared):
    a = mvn.arange(6.0).reshape((2, 3))
    n = np.from_dlpack(a, copy=copy)
    assert shares_memory(n, a, -1.0) is shared


@pytest.mark.parametrize("max_version, capsule", [
    (None, "dltensor"),
    ((0, 8), "dltensor"),
    ((1, 0), "dltensor_versioned"),
    ((1, 7), "dltensor_versioned"),
    ((2, 0), "dltensor_versioned"),
])
def test_capsule_kind_follows_max_version(max_version, capsule):
    a = mvn.arange(3)
    assert f'capsule object "{capsule}"' in repr(a.__dlpack__(max_version=max_version))


def test_unconsumed_capsules_release_the_array():
    a = mvn.arange(3.0)
    base = sys.getrefcount(a)
    capsules = [a.__dlpack__(), a.__dlpack__(max_version=(1, 0)), a.__dlpack__(dl_device=(1, 0), copy=False)]
    assert sys.getrefcount(a) == base + 3
    del capsules
    assert sys.getrefcount(a) == base
    n = np.from_dlpack(a)
    assert sys.getrefcount(a) == base + 1
    del n
    assert sys.getrefcount(a) == base
    copied = a.__dlpack__(copy=True)  # holds its own array
    assert sys.getrefcount(a) == base
    del copied


@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_dlpack_lifetime_beyond_the_array(dt, np_dtype, values, new_value):
    a = sample(dt, values)
    n = np.from_dlpack(a)
    versioned = np.from_dlpack(a, copy=False)
    del a
    gc.collect()
    mvn.zeros(10_000) + 1.0  # reuse freed memory, were the storage released
    assert n.tolist() == versioned.tolist() == values
    n[0, 0] = new_value
    assert versioned[0, 0] == new_value


@pytest.mark.parametrize("kwargs, exc, message", [
    ({"stream": 1}, ValueError, "stream must be None"),
    ({"stream": -1}, ValueError, "stream must be None"),
    ({"dl_device": (2, 0)}, BufferError, "CPU memory"),
    ({"dl_device": (1, 1)}, BufferError, "CPU memory"),
    ({"dl_device": (2, 0), "copy": True}, BufferError, "CPU memory"),
    ({"dl_device": "cpu"}, TypeError, "dl_device must be None or a tuple of two ints"),
    ({"max_version": 1}, TypeError, "max_version must be None or a tuple of two ints"),
    ({"max_version": (1, "0")}, TypeError, "max_version must be None or a tuple of two ints"),
    ({"copy": 1}, TypeError, "copy must be None, True or False"),
])
def test_dlpack_refusals(kwargs, exc, message):
    a = mvn.arange(3)
    base = sys.getrefcount(a)
    with pytest.raises(exc, match=message):
        a.__dlpack__(**kwargs)
    assert sys.getrefcount(a) == base


def test_dlpack_takes_keywords_only():
    with pytest.raises(TypeError):
        mvn.arange(3).__dlpack__(None)


# ---- dimension limits --------------------------------------------------------------------

def many_dimensions(ndim):
    return mvn.arange(2.0).reshape((1,) * (ndim - 1) + (2,))


@pytest.mark.parametrize("export", [
    lambda a: a.__dlpack__(),
    lambda a: a.__dlpack__(max_version=(1, 0)),
    lambda a: a.__dlpack__(copy=True),
    mvn.from_dlpack,
    np.from_dlpack,
], ids=["legacy", "versioned", "copy", "mvn.from_dlpack", "np.from_dlpack"])
def test_dlpack_refuses_more_than_128_dimensions(export):
    a = many_dimensions(129)
    base = sys.getrefcount(a)
    with pytest.raises(BufferError, match=r"^__dlpack__\(\): cannot export an array of 129 dimensions "
                                          r"\(DLPack exchange supports at most 128\)$"):
        export(a)
    assert sys.getrefcount(a) == base


def test_dlpack_carries_128_dimensions():
    a = many_dimensions(128)
    for capsule in [a.__dlpack__(), a.__dlpack__(max_version=(1, 0))]:
        assert mvn.from_dlpack(CapsuleProducer(capsule)).tolist() == a.tolist()


@pytest.mark.parametrize("ndim", [65, 128, 129])
def test_beyond_64_dimensions_the_buffer_exchanges_refuse(ndim):
    # The buffer protocol's consumers stop at 64 dimensions, NumPy too.
    a = many_dimensions(ndim)
    for view in [memoryview, np.asarray, lambda x: x.__array__(), lambda x: x.to_numpy()]:
        with pytest.raises(ValueError, match="must not exceed 64"):
            view(a)
    with pytest.raises(BufferError):
        np.from_dlpack(a)
    # Everything that copies stays open to them.
    assert mvn.array(a).tolist() == a.tolist()
    assert mvn.asarray(a, dtype=mvn.i64).shape == a.shape
    assert pickle.loads(pickle.dumps(a, protocol=5)).tolist() == a.tolist()
    assert a.sum() == 1.0 and a.reshape((2,)).tolist() == [0.0, 1.0]


# ---- from_dlpack ---------------------------------------------------------------------------

class Producer:
    """A DLPack producer wrapping an ndarray; `legacy` drops max_version."""

    def __init__(self, nd, device=(1, 0), legacy=False):
        self.nd, self.device, self.legacy = nd, device, legacy

    def __dlpack_device__(self):
        return self.device

    def __dlpack__(self, *, stream=None, **kwargs):
        if self.legacy and kwargs:
            raise TypeError("unexpected keyword argument")
        return self.nd.__dlpack__(stream=stream, **kwargs)


class CapsuleProducer:
    """A producer that hands out one given capsule every time."""

    def __init__(self, capsule):
        self.capsule = capsule

    def __dlpack_device__(self):
        return (1, 0)

    def __dlpack__(self, **kwargs):
        return self.capsule


def grid(np_dtype):
    return (np.arange(1, 25) % 7 * 3 - 5).astype(np_dtype).reshape(4, 6)


LAYOUTS = {
    "contiguous": lambda x: x,
    "transposed": lambda x: x.T,
    "stepped": lambda x: x[::2, 1::3],
    "negative": lambda x: x[::-1, ::-2],
    "fortran": np.asfortranarray,
    "column": lambda x: x[:, 4],
    "readonly": lambda x: np.lib.stride_tricks.as_strided(x, writeable=False),
    "broadcast": lambda x: np.broadcast_to(x[1], (3, 6)),
}


@pytest.mark.parametrize("dt, np_dtype", [(d[0], d[1]) for d in DTYPES], ids=DTYPE_IDS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_from_dlpack_copies_in_c_order(dt, np_dtype, layout):
    nd = LAYOUTS[layout](grid(np_dtype))
    # NumPy refuses a legacy capsule of read-only memory, which it cannot mark read-only.
    for source in [nd, Producer(nd, legacy=True)] if nd.flags.writeable else [nd]:
        a = mvn.from_dlpack(source)
        assert a.dtype is dt
        assert a.shape == nd.shape
        assert a.strides == tuple(s // nd.itemsize for s in np.ascontiguousarray(nd).strides)
        assert a.tolist() == nd.tolist()
    if nd.flags.writeable:  # an owned copy
        before = nd.tolist()
        nd[(0,) * nd.ndim] = 1
        assert a.tolist() == before


# Accepted beyond the five dtypes: what the buffer import takes, made into the
# same array (narrow integers and unsigned ones widened, float16 to f32).
@pytest.mark.parametrize("nd", [
    np.array([-128, 127], dtype=np.int8),
    np.array([[-32768, 5]], dtype=np.int16),
    np.array([0, 255], dtype=np.uint8),
    np.array([65535], dtype=np.uint16),
    np.array([[2**32 - 1, 3]], dtype=np.uint32),
    np.array([2**63 - 1, 0], dtype=np.uint64),
    np.array([1.0, -2.0, 65504.0, np.inf], dtype=np.float16),
    np.array([7, 0], dtype=np.uint8).view(np.bool_),
], ids=lambda nd: str(nd.dtype))
def test_from_dlpack_takes_what_the_buffer_import_takes(nd):
    expected = mvn.array(nd)
    for source in [nd, nd[::-1]]:
        a = mvn.from_dlpack(source)
        assert a.dtype is expected.dtype
        assert a.tolist() == mvn.array(np.ascontiguousarray(source)).tolist()


@pytest.mark.parametrize("source, exc, message", [
    (np.array([1 + 2j]), TypeError, "^unsupported DLPack dtype complex128$"),
    (np.array([1j], dtype=np.complex64), TypeError, "^unsupported DLPack dtype complex64$"),
    (np.array([1.0], dtype=np.longdouble), BufferError, None),  # NumPy's own refusal
    (np.array([2**63], dtype=np.uint64), OverflowError, "^cannot convert 9223372036854775808 to i64$"),
    (np.array([1.0], dtype=">f8"), BufferError, None),  # NumPy's own refusal
    (np.array(["a"]), BufferError, None),
    ([1.0, 2.0], TypeError, "expects an object with __dlpack__ and __dlpack_device__"),
    (None, TypeError, "expects an object with __dlpack__ and __dlpack_device__"),
    (Producer(np.zeros(2), device=(2, 0)), BufferError, "device type 2$"),
    (Producer(np.zeros(2), device="cpu"), TypeError, "must return a tuple of two ints"),
    (CapsuleProducer(42), TypeError, "did not return an unused DLPack capsule"),
])
def test_from_dlpack_refusals(source, exc, message):
    with pytest.raises(exc, match=message):
        mvn.from_dlpack(source)


def test_from_dlpack_messages_match_the_buffer_import():
    for source in [np.array(3.0), np.zeros((2, 0))]:
        from_buffer, from_dlpack = mvn.array(source), mvn.from_dlpack(source)
        assert (from_buffer.shape, repr(from_buffer)) == (from_dlpack.shape, repr(from_dlpack))
    for source in [np.array([2**63], dtype=np.uint64), np.array([-1, 0]).view(np.uint64)]:
        with pytest.raises(OverflowError) as from_buffer:
            mvn.array(source)
        with pytest.raises(OverflowError) as from_dlpack:
            mvn.from_dlpack(source)
        assert str(from_buffer.value) == str(from_dlpack.value)


def test_from_dlpack_consumes_a_capsule_once():
    producer = CapsuleProducer(np.arange(3.0).__dlpack__())
    assert mvn.from_dlpack(producer).tolist() == [0.0, 1.0, 2.0]
    with pytest.raises(TypeError, match="did not return an unused DLPack capsule"):
        mvn.from_dlpack(producer)


def test_from_dlpack_passes_on_the_producers_error():
    class Failing(Producer):
        def __dlpack__(self, **kwargs):
            raise RuntimeError("producer failed")

    with pytest.raises(RuntimeError, match="^producer failed$"):
        mvn.from_dlpack(Failing(np.zeros(2)))


def test_from_dlpack_releases_the_source():
    nd = np.arange(6.0).reshape(2, 3).T
    base = sys.getrefcount(nd)
    for _ in range(3):
        mvn.from_dlpack(nd)
    with pytest.raises(TypeError):
        mvn.from_dlpack(nd.astype(np.complex128))
    assert sys.getrefcount(nd) == base


class DLDevice(ctypes.Structure):
    _fields_ = [("device_type", ctypes.c_int32), ("device_id", ctypes.c_int32)]


class DLDataType(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint8), ("bits", ctypes.c_uint8), ("lanes", ctypes.c_uint16)]


class DLTensor(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("device", DLDevice), ("ndim", ctypes.c_int32), ("dtype", DLDataType),
                ("shape", ctypes.POINTER(ctypes.c_int64)), ("strides", ctypes.POINTER(ctypes.c_int64)),
                ("byte_offset", ctypes.c_uint64)]


class DLManagedTensor(ctypes.Structure):
    _fields_ = [("dl_tensor", DLTensor), ("manager_ctx", ctypes.c_void_p), ("deleter", ctypes.c_void_p)]


class HandMadeTensor:
    """A producer whose legacy capsule describes `data` (an int64 ctypes array,
    kept alive here) with any fields at all; its deleter is null."""

    def __init__(self, data, shape, strides, code=2, bits=64, lanes=1, device=1, byte_offset=0):
        self.data = data
        self.shape = (ctypes.c_int64 * len(shape))(*shape)
        self.strides = (ctypes.c_int64 * len(strides))(*strides) if strides is not None else None
        tensor = DLTensor(ctypes.cast(data, ctypes.c_void_p), DLDevice(device, 0), len(shape),
                          DLDataType(code, bits, lanes), self.shape, self.strides, byte_offset)
        self.managed = DLManagedTensor(tensor, None, None)

    def __dlpack_device__(self):
        return (1, 0)

    def __dlpack__(self, **kwargs):
        if kwargs:
            raise TypeError("a legacy producer")
        new_capsule = ctypes.pythonapi.PyCapsule_New
        new_capsule.restype = ctypes.py_object
        new_capsule.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        return new_capsule(ctypes.addressof(self.managed), b"dltensor", None)


def int64_data(values):
    return (ctypes.c_int64 * len(values))(*values)


@pytest.mark.parametrize("shape, strides, byte_offset, expected", [
    ([2, 3], None, 0, [[0, 1, 2], [3, 4, 5]]),  # no strides: C order
    ([3, 2], [1, 3], 0, [[0, 3], [1, 4], [2, 5]]),
    ([2, 2], [-3, -2], 40, [[5, 3], [2, 0]]),  # from the last element backwards
    ([3], [0], 8, [1, 1, 1]),
], ids=["c-order", "transposed", "negative", "broadcast"])
def test_from_dlpack_reads_the_tensor_as_described(shape, strides, byte_offset, expected):
    code, bits = 0, 64  # int64
    a = mvn.from_dlpack(HandMadeTensor(int64_data(range(6)), shape, strides, code, bits, byte_offset=byte_offset))
    assert a.dtype is mvn.i64
    assert a.tolist() == expected


@pytest.mark.parametrize("fields, exc, message", [
    ({"code": 4, "bits": 16}, TypeError, "^unsupported DLPack dtype bfloat16$"),
    ({"code": 2, "bits": 32, "lanes": 2}, TypeError, "^unsupported DLPack dtype float32x2$"),
    ({"code": 6, "bits": 1}, TypeError, "^unsupported DLPack dtype bool1$"),
    ({"code": 0, "bits": 24}, TypeError, "^unsupported DLPack dtype int24$"),
    ({"code": 12, "bits": 8}, TypeError, "^unsupported DLPack dtype type code 12 of 8 bits$"),
    ({"device": 2}, BufferError, "device type 2$"),
    ({"shape": [2, -3], "strides": [1, 1]}, ValueError, "negative extent"),
    ({"shape": [2, 2], "strides": [2**61, 1]}, ValueError, "strides exceed the address space"),
    ({"shape": [3, 2**40], "strides": [2**40, 2**21]}, ValueError, "strides exceed the address space"),
    ({"shape": [1] * 129, "strides": [1] * 129}, TypeError, "capsule of at most 128 dimensions"),
])
def test_from_dlpack_refuses_tampered_tensors(fields, exc, message):
    fields = {"shape": [2], "strides": [1], **fields}
    producer = HandMadeTensor(int64_data(range(6)), **fields)
    with pytest.raises(exc, match=message):
        mvn.from_dlpack(producer)


# ---- round trips ------------------------------------------------------------------------------

def bits(a):
    return bytes(memoryview(a))


@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_round_trip_is_bit_identical(dt, np_dtype, values, new_value):
    a = sample(dt, values)
    if dt in (mvn.f32, mvn.f64):  # a NaN with a payload, and a signed one
        code, width = ("<I", 4) if dt is mvn.f32 else ("<Q", 8)
        payload = 0x7FC00123 if width == 4 else 0x7FF8000000000123
        nan, = struct.unpack("<f" if width == 4 else "<d", struct.pack(code, payload | (1 << (8 * width - 1))))
        memoryview(a).cast("B")[:width] = struct.pack(code, payload)
        a[1, 0] = nan
    for there in [np.from_dlpack, np.asarray, lambda x: x.__array__(copy=True)]:
        for back in [mvn.from_dlpack, mvn.array]:
            b = back(there(a))
            assert b.dtype is a.dtype and b.shape == a.shape
            assert bits(b) == bits(a)


def test_morvane_to_morvane():
    a = mvn.arange(12).reshape((3, 4))
    b = mvn.from_dlpack(a)
    assert b.tolist() == a.tolist() and b.dtype is mvn.i64
    a[0, 0] = 100
    assert b.tolist()[0][0] == 0


def test_torch_round_trip():
    torch = pytest.importorskip("torch")
    a = mvn.arange(6.0).reshape((2, 3))
    t = torch.from_dlpack(a)
    assert t.tolist() == a.tolist()
    assert shares_memory(t, a, 9.0)
    b = mvn.from_dlpack(t.T)
    assert b.tolist() == a.T.tolist()


# ---- empty and 0-d arrays ------------------------------------------------------------------

EMPTY_AND_0D = [(0,), (2, 0), (0, 3), (3, 0, 2), ()]


def zero_size_or_0d(shape, np_dtype):
    """A NumPy array of that shape, dtype and (for a 0-d one) a non-zero element."""
    return np.full(shape, True if np_dtype is np.bool_ else 7, dtype=np_dtype)


def same_as_numpy(a, dt, nd):
    assert a.dtype is dt and a.shape == nd.shape and a.ndim == nd.ndim and a.size == nd.size
    assert a.tolist() == nd.tolist() and type(a.tolist()) is type(nd.tolist())


@pytest.mark.parametrize("shape", EMPTY_AND_0D, ids=str)
@pytest.mark.parametrize("dt, np_dtype, values, new_value", DTYPES, ids=DTYPE_IDS)
def test_empty_and_0d_arrays_cross_every_exchange(dt, np_dtype, values, new_value, shape):
    nd = zero_size_or_0d(shape, np_dtype)
    a = mvn.array(nd)
    same_as_numpy(a, dt, nd)
    view = memoryview(a)
    assert (view.shape, np.dtype(view.format), view.nbytes, view.tolist()) == (shape, nd.dtype, nd.nbytes,
                                                                             nd.tolist())
    for exported in [np.asarray(a), a.to_numpy(), a.__array__(copy=True), np.from_dlpack(a), np.asarray(view)]:
        assert exported.dtype == np_dtype and exported.shape == shape and exported.tolist() == nd.tolist()
    imported = [mvn.from_dlpack(nd), mvn.from_dlpack(a), mvn.asarray(nd), mvn.array(a), a.copy(), copying.deepcopy(a),
                mvn.array(memoryview(nd)), mvn.array(nd, dtype=dt), a.astype(dt)]
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        imported.append(pickle.loads(pickle.dumps(a, protocol=protocol)))
    buffers = []
    stream = pickle.dumps(a, protocol=5, buffer_callback=buffers.append)
    imported.append(pickle.loads(stream, buffers=buffers))
    for b in imported:
        same_as_numpy(b, dt, nd)
    for other, other_np, *_ in DTYPES:
        same_as_numpy(a.astype(other), other, nd.astype(other_np))


def test_a_numpy_scalar_is_a_0d_array():
    for scalar, dt in [(np.float64(1.5), mvn.f64), (np.float32(0.1), mvn.f32), (np.int32(-3), mvn.i32),
                       (np.int64(2**40), mvn.i64), (np.bool_(True), mvn.bool_), (np.uint8(200), mvn.i32)]:
        a = mvn.array(scalar)
        assert a.dtype is dt and a.shape == () and a.tolist() == scalar.item()
