"""pickle, copy.copy and copy.deepcopy of arrays, sparse matrices and dtypes,
and the refusal of forged pickles."""

import copy
import itertools
import math
import multiprocessing
import pickle
import struct

import pytest

import morvane as mvn

DTYPES = ["f32", "f64", "i32", "i64", "bool"]
SPARSE_DTYPES = ["f32", "f64", "i32", "i64"]
PROTOCOLS = [2, 3, 4, 5]
SHAPES = [(1,), (7,), (3, 4), (2, 3, 4), (1, 1, 5)]


def sample(dtype, shape):
    """An array of the given dtype and shape whose elements all differ where the dtype allows."""
    count = math.prod(shape)
    if dtype == "bool":
        flat = [k % 3 == 0 for k in range(count)]
    elif dtype in ("f32", "f64"):
        flat = [k * 0.5 - 1.25 for k in range(count)]
    else:
        flat = [k * 7 - 11 for k in range(count)]
    return mvn.array(flat, dtype=getattr(mvn, dtype)).reshape(shape)


def assert_same_array(b, a):
    assert type(b) is mvn.Array and b is not a
    assert b.dtype is a.dtype
    assert (b.shape, b.strides, b.layout) == (a.shape, a.strides, a.layout)
    assert b.tolist() == a.tolist()


def u64(*values):
    return struct.pack(f"={len(values)}Q", *values)


def f64(*values):
    return struct.pack(f"={len(values)}d", *values)


# ---- arrays -------------------------------------------------------------------------------


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("dtype", DTYPES)
def test_array_round_trip(dtype, shape, protocol):
    a = sample(dtype, shape)
    assert_same_array(pickle.loads(pickle.dumps(a, protocol=protocol)), a)


@pytest.mark.parametrize("dtype", DTYPES)
def test_out_of_band_buffer_is_the_arrays_own_memory(dtype):
    a = sample(dtype, (4, 250))
    buffers = []
    stream = pickle.dumps(a, protocol=5, buffer_callback=buffers.append)
    assert len(buffers) == 1 and isinstance(buffers[0], pickle.PickleBuffer)
    assert buffers[0].raw().nbytes == a.size * a.itemsize
    assert len(stream) < 200  # only the header travels in the stream
    # The buffer is a view of the array: a write made after dumps shows up in
    # what loads rebuilds, which then owns a copy.
    a[0, 0] = False if dtype == "bool" else 42
    b = pickle.loads(stream, buffers=buffers)
    assert_same_array(b, a)
    b[0, 1] = True if dtype == "bool" else 0
    assert a.tolist()[0][1] != b.tolist()[0][1]


def test_protocol_5_without_callback_writes_the_data_in_band():
    a = sample("f64", (1000,))
    stream = pickle.dumps(a, protocol=5)
    assert len(stream) > a.size * a.itemsize
    assert_same_array(pickle.loads(stream), a)
    with pytest.raises(pickle.UnpicklingError):
        pickle.loads(pickle.dumps(a, protocol=5, buffer_callback=lambda buf: False))  # out of band, none given


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_transposed_array_round_trip_is_row_major(protocol):
    a = sample("i64", (3, 5)).T
    b = pickle.loads(pickle.dumps(a, protocol=protocol))
    assert_same_array(b, a)
    assert b.layout == "row-major" and b.strides == (3, 1)


def test_col_major_pickle_is_rebuilt_row_major():
    # Every operation reads arrays in row-major order: a col-major pickle is
    # rearranged into it, each element [i, j] keeping its value.
    a = mvn._rebuild_array("f64", (2, 3), "col-major", f64(0, 1, 2, 3, 4, 5))
    assert a.layout == "row-major" and a.strides == (3, 1)
    assert a.tolist() == [[0.0, 2.0, 4.0], [1.0, 3.0, 5.0]]
    for protocol in PROTOCOLS:
        assert_same_array(pickle.loads(pickle.dumps(a, protocol=protocol)), a)
    assert_same_array(copy.deepcopy(a), a.copy())


def col_major_pair(rows, dtype):
    """The same values twice: rebuilt from a col-major pickle, and built row-major."""
    row_major = mvn.array(rows).astype(dtype)
    # Column-major order: the first index varies fastest.
    positions = itertools.product(*(range(extent) for extent in reversed(row_major.shape)))
    values = [row_major[tuple(reversed(p))] for p in positions]
    data = bytes(memoryview(mvn.array(values, dtype=dtype)))
    return mvn._rebuild_array(dtype.name, row_major.shape, "col-major", data), row_major


def plain(x):
    """A result in a comparable form: arrays and sparse matrices by dtype, shape and elements."""
    if isinstance(x, mvn.Array):
        return ("Array", x.dtype.name, x.shape, x.strides, x.layout, x.tolist())
    if isinstance(x, (mvn.CsrMatrix, mvn.CscMatrix)):
        return (type(x).__name__, plain(x.to_dense()))
    if isinstance(x, (tuple, list)):
        return [plain(e) for e in x]
    return x


# Values that read in the wrong order give other answers to most operations
# below; the matrix is not symmetric and is well conditioned.
MATRIX = [[4.0, 1.0, 2.0], [0.5, 3.0, 1.0], [1.0, -2.0, 5.0]]
CUBE = [[[k * 12 + j * 4 + i - 7 for i in range(4)] for j in range(3)] for k in range(2)]

ANY_ARRAY_OPERATIONS = {
    "repr": repr,
    "tolist": lambda a: a.tolist(),
    "iteration": lambda a: list(a),
    "astype": lambda a: a.astype(mvn.f32),
    "copy": lambda a: a.copy(),
    "reshape": lambda a: a.reshape((a.size,)),
    "reshape padded": lambda a: a.reshape((a.size + 2,)),
    "sum": lambda a: a.sum(),
    "sum axis 0": lambda a: a.sum(0),
    "sum last axis": lambda a: a.sum(axis=a.ndim - 1),
    "min axis": lambda a: a.min(1),
    "max axis": lambda a: a.max(0),
    "mean axis": lambda a: a.mean(1),
    "elementwise": lambda a: a * 2 - a[0],
    "negation": lambda a: -a,
    "comparison": lambda a: a == a.copy(),
    "index": lambda a: a[1],
    "slice": lambda a: a[:, 1:],
    "setitem": lambda a: (a.__setitem__((0,) * (a.ndim - 1) + (1,), a[(-1,) * a.ndim]), a)[1],
    "array": lambda a: mvn.array(a),
    "array dtype": lambda a: mvn.array(a, dtype=mvn.i64),
    "asarray dtype": lambda a: mvn.asarray(a, dtype=mvn.f64),
    "memoryview": lambda a: memoryview(a).tolist(),
    "from_dlpack": lambda a: mvn.from_dlpack(a),
    "pickle": lambda a: pickle.loads(pickle.dumps(a, protocol=5)),
}

MATRIX_OPERATIONS = {
    "transpose": lambda a: a.T,
    "@": lambda a: a @ a,
    "matmul": lambda a: mvn.matmul(a, mvn.array([[1.0, 0.0], [2.0, 1.0], [0.0, 3.0]])),
    "rmatmul": lambda a: mvn.matmul(mvn.array([[1.0, 2.0, 3.0]]), a),
    "matvec": lambda a: mvn.matvec(a, mvn.array([1.0, 2.0, 3.0])),
    "dot": lambda a: mvn.dot(a[0], a[:, 0]),
    "norm": lambda a: mvn.norm(a[0], 1),
    "diagonal": lambda a: mvn.diagonal(a),
    "lu": lambda a: mvn.lu(a),
    "inv": lambda a: mvn.inv(a),
    "det": lambda a: mvn.det(a),
    "solve": lambda a: mvn.solve(a, mvn.array([1.0, 2.0, 3.0])),
    "solve matrix": lambda a: mvn.solve(a, a.T),
    "rank": lambda a: mvn.rank(a),
    "qr": lambda a: mvn.qr(a),
    "csr from array": lambda a: mvn.CsrMatrix(a),
    "csc from array": lambda a: mvn.CscMatrix(a),
    "sparse @ array": lambda a: mvn.CsrMatrix([[1.0, 0.0, 2.0], [0.0, 0.0, 1.0]]) @ a,
    "array @ sparse": lambda a: a @ mvn.CscMatrix([[1.0, 0.0], [0.0, 0.0], [0.0, 3.0]]),
    "cg_solve": lambda a: mvn.cg_solve(mvn.CsrMatrix([[2.0, 1.0], [1.0, 3.0]]), a[0, :2]),
}


@pytest.mark.parametrize("operation", list(ANY_ARRAY_OPERATIONS.values()) + list(MATRIX_OPERATIONS.values()),
                         ids=list(ANY_ARRAY_OPERATIONS) + list(MATRIX_OPERATIONS))
def test_col_major_pickle_answers_as_the_row_major_array(operation):
    rebuilt, row_major = col_major_pair(MATRIX, mvn.f64)
    assert plain(operation(rebuilt)) == plain(operation(row_major))


@pytest.mark.parametrize("dtype", [mvn.i64, mvn.f32, mvn.i32, mvn.bool_], ids=lambda d: d.name)
@pytest.mark.parametrize("operation", ANY_ARRAY_OPERATIONS.values(), ids=ANY_ARRAY_OPERATIONS)
def test_col_major_pickle_of_three_dimensions(operation, dtype):
    rebuilt, row_major = col_major_pair(CUBE, dtype)
    assert plain(operation(rebuilt)) == plain(operation(row_major))


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
@pytest.mark.parametrize("dtype", DTYPES)
def test_array_copies_are_independent(dtype, copier):
    a = sample(dtype, (2, 3))
    b = copier(a)
    assert_same_array(b, a)
    before = a.tolist()
    b[1, 2] = not b[1, 2] if dtype == "bool" else 99
    assert a.tolist() == before and b.tolist() != before


def test_deepcopy_keeps_sharing_within_a_container():
    a = sample("f32", (3,))
    c = copy.deepcopy([a, a])
    assert c[0] is c[1] and c[0] is not a


def test_large_array_round_trip():
    a = mvn.arange(1_000_000.0)
    expected = a.tolist()
    assert pickle.loads(pickle.dumps(a, protocol=5)).tolist() == expected
    buffers = []
    stream = pickle.dumps(a, protocol=5, buffer_callback=buffers.append)
    assert pickle.loads(stream, buffers=buffers).tolist() == expected


# ---- dtypes -------------------------------------------------------------------------------


@pytest.mark.parametrize("dtype", DTYPES)
def test_dtype_unpickles_to_the_singleton(dtype):
    dt = getattr(mvn, dtype)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(dt, protocol=protocol)) is dt
    assert copy.copy(dt) is dt and copy.deepcopy(dt) is dt
    assert pickle.loads(pickle.dumps(mvn.ones(2, dtype=dt))).dtype is dt


# ---- sparse matrices ----------------------------------------------------------------------


def sparse_sample(kind, dtype):
    """A 4 x 4 matrix with an explicit zero, a summed duplicate and an empty line."""
    make = getattr(mvn, kind).from_coo
    values = mvn.array([5, 0, 1, 2, 3, -4], dtype=getattr(mvn, dtype))
    return make(4, 4, [2, 1, 0, 2, 0, 2], [1, 3, 0, 1, 3, 0], values, drop_zeros=False)


def sparse_parts(m):
    pointers, indices = ("row_ptr", "col_ind") if isinstance(m, mvn.CsrMatrix) else ("col_ptr", "row_ind")
    parts = [type(m), m.shape, m.dtype, m.nnz, getattr(m, pointers).tolist()]
    if m.nnz:
        parts += [getattr(m, indices).tolist(), m.values.tolist()]
    return parts


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("dtype", SPARSE_DTYPES)
@pytest.mark.parametrize("kind", ["CsrMatrix", "CscMatrix"])
def test_sparse_round_trip_keeps_explicit_zeros(kind, dtype, protocol):
    m = sparse_sample(kind, dtype)
    assert 0 in m.values.tolist()
    b = pickle.loads(pickle.dumps(m, protocol=protocol))
    assert b is not m
    assert sparse_parts(b) == sparse_parts(m)
    assert b.to_dense().tolist() == m.to_dense().tolist()


@pytest.mark.parametrize("kind", ["CsrMatrix", "CscMatrix"])
def test_sparse_round_trip_without_entries_and_with_wide_indices(kind):
    make = getattr(mvn, kind).from_coo
    empty = make(3, 2, [1], [1], [0.0])
    assert empty.nnz == 0
    assert sparse_parts(pickle.loads(pickle.dumps(empty))) == sparse_parts(empty)
    # 2^33 positions along the minor axis: the indices are stored 64 bits wide.
    wide = mvn.CsrMatrix.from_coo(2, 2**33, [0, 1], [2**33 - 1, 5], [1.5, -2.0])
    position = (0, 2**33 - 1)
    if kind == "CscMatrix":
        wide, position = wide.T, position[::-1]
    back = pickle.loads(pickle.dumps(wide))
    assert sparse_parts(back) == sparse_parts(wide) and back.at(*position) == 1.5


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy])
@pytest.mark.parametrize("kind", ["CsrMatrix", "CscMatrix"])
def test_sparse_copies(kind, copier):
    m = sparse_sample(kind, "f64")
    c = copier(m)
    assert c is not m and sparse_parts(c) == sparse_parts(m)


# ---- another process ----------------------------------------------------------------------


def test_round_trip_through_a_spawned_process():
    payload = [sample("i32", (2, 3)), sparse_sample("CsrMatrix", "f64"), sparse_sample("CscMatrix", "i64"), mvn.bool]
    # The child unpickles the payload in a fresh interpreter, copies it, and
    # pickles the copy back.
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        back = pool.apply(copy.deepcopy, (payload,))
    assert_same_array(back[0], payload[0])
    assert sparse_parts(back[1]) == sparse_parts(payload[1])
    assert sparse_parts(back[2]) == sparse_parts(payload[2])
    assert back[3] is mvn.bool


# ---- forged pickles -----------------------------------------------------------------------


class Forged:
    """Pickles as a call of `function` on `args`, as a tampered stream would."""

    def __init__(self, function, args):
        self.reduction = (function, args)

    def __reduce__(self):
        return self.reduction


ARRAY = ("f64", (2, 3), "row-major", bytes(48))
CSR = (2, 3, "f64", u64(0, 1, 3), u64(2, 0, 1), f64(1, 0, 2))
CSC = (3, 2, "f64", u64(0, 1, 3), u64(2, 0, 1), f64(1, 0, 2))


def replaced(base, **changes):
    names = {"ARRAY": ["dtype", "shape", "layout", "data"],
             "SPARSE": ["rows", "cols", "dtype", "pointers", "indices", "values"]}
    fields = names["ARRAY"] if len(base) == 4 else names["SPARSE"]
    return tuple(changes.get(name, value) for name, value in zip(fields, base, strict=True))


TAMPERED = [
    # arrays
    ("_rebuild_array", replaced(ARRAY, data=bytes(40)), ValueError, "holds 40 bytes"),
    ("_rebuild_array", replaced(ARRAY, data=bytes(56)), ValueError, "holds 56 bytes"),
    ("_rebuild_array", replaced(ARRAY, dtype="f16"), ValueError, "unknown dtype"),
    ("_rebuild_array", replaced(ARRAY, dtype=17), TypeError, "dtype must be a str"),
    ("_rebuild_array", replaced(ARRAY, dtype="i32"), ValueError, "holds 48 bytes"),
    ("_rebuild_array", replaced(ARRAY, shape=(-2, 3)), ValueError, "must not be negative"),
    ("_rebuild_array", replaced(ARRAY, shape=(2, 0)), ValueError, "holds 48 bytes, expected 0 elements"),
    ("_rebuild_array", replaced(ARRAY, shape=()), ValueError, "holds 48 bytes, expected 1 elements"),
    ("_rebuild_array", replaced(ARRAY, shape=(2**32, 2**32, 3)), ValueError, "holds 48 bytes"),
    ("_rebuild_array", replaced(ARRAY, shape=(2**61, 2)), ValueError, "holds 48 bytes"),
    ("_rebuild_array", replaced(ARRAY, shape=(2**64, 1)), ValueError, "too large"),
    ("_rebuild_array", replaced(ARRAY, shape=[2, 3]), TypeError, "must be a tuple"),
    ("_rebuild_array", replaced(ARRAY, shape=(2.0, 3)), TypeError, "must be an int"),
    ("_rebuild_array", replaced(ARRAY, shape=(True, 6)), TypeError, "must be an int"),
    ("_rebuild_array", replaced(ARRAY, layout="diagonal"), ValueError, "layout must be"),
    ("_rebuild_array", replaced(ARRAY, layout=0), TypeError, "layout must be a str"),
    ("_rebuild_array", replaced(ARRAY, data="x" * 48), TypeError, "bytes-like"),
    ("_rebuild_array", replaced(ARRAY, data=None), TypeError, "bytes-like"),
    # sparse matrices
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 2, 1)), ValueError, "row_ptr must not decrease"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(1, 1, 3)), ValueError, "row_ptr must start at 0"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 1, 5)), ValueError, "col_ind holds 24 bytes"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 1, 2**64 - 1)), ValueError, "col_ind holds 24 bytes"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 3)), ValueError, "rows \\+ 1"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 1, 3, 3)), ValueError, "rows \\+ 1"),
    ("_rebuild_csr", replaced(CSR, pointers=u64(0, 1, 3)[:-1]), ValueError, "rows \\+ 1"),
    ("_rebuild_csr", replaced(CSR, pointers=b""), ValueError, "rows \\+ 1"),
    ("_rebuild_csr", replaced(CSR, indices=u64(3, 0, 1)), ValueError, "entry 3 is out of range"),
    ("_rebuild_csr", replaced(CSR, indices=u64(2, 0, 2**64 - 1)), ValueError, "out of range"),
    ("_rebuild_csr", replaced(CSR, indices=u64(2, 1, 0)), ValueError, "strictly increasing"),
    ("_rebuild_csr", replaced(CSR, indices=u64(2, 1, 1)), ValueError, "strictly increasing"),
    ("_rebuild_csr", replaced(CSR, indices=u64(2, 0)), ValueError, "col_ind holds 16 bytes"),
    ("_rebuild_csr", replaced(CSR, values=f64(1, 0)), ValueError, "values holds 16 bytes"),
    ("_rebuild_csr", replaced(CSR, values=f64(1, 0, 2, 3)), ValueError, "values holds 32 bytes"),
    ("_rebuild_csr", replaced(CSR, dtype="i32"), ValueError, "values holds 24 bytes"),
    ("_rebuild_csr", replaced(CSR, dtype="bool"), ValueError, "do not support bool"),
    ("_rebuild_csr", replaced(CSR, dtype="f16"), ValueError, "unknown dtype"),
    ("_rebuild_csr", replaced(CSR, rows=0), ValueError, "rows must be positive"),
    ("_rebuild_csr", replaced(CSR, cols=-3), ValueError, "cols must be positive"),
    ("_rebuild_csr", replaced(CSR, rows=2**64), ValueError, "rows is too large"),
    ("_rebuild_csr", replaced(CSR, rows=2**64 - 1), ValueError, "rows \\+ 1"),
    ("_rebuild_csr", replaced(CSR, rows="2"), TypeError, "rows must be an int"),
    ("_rebuild_csr", replaced(CSR, values=[1.0, 0.0, 2.0]), TypeError, "values must be a contiguous"),
    ("_rebuild_csc", replaced(CSC, pointers=u64(0, 3, 1)), ValueError, "col_ptr must not decrease"),
    ("_rebuild_csc", replaced(CSC, indices=u64(2, 3, 1)), ValueError, "row_ind entry 3 is out of range for 3 rows"),
    ("_rebuild_csc", replaced(CSC, indices=u64(2, 1, 0)), ValueError, "within each column"),
    ("_rebuild_csc", replaced(CSC, cols=3), ValueError, "cols \\+ 1"),
]


@pytest.mark.parametrize("function, args, error, message", TAMPERED)
def test_forged_pickle_is_refused(function, args, error, message):
    stream = pickle.dumps(Forged(getattr(mvn, function), args))
    with pytest.raises(error, match=message):
        pickle.loads(stream)


@pytest.mark.parametrize("function, args", [("_rebuild_array", ARRAY), ("_rebuild_csr", CSR), ("_rebuild_csc", CSC)])
def test_untampered_forgery_rebuilds(function, args):
    # The table's starting points are valid, so each row fails for its own change only.
    assert pickle.loads(pickle.dumps(Forged(getattr(mvn, function), args))) is not None


def test_non_contiguous_data_is_refused():
    strided = memoryview(bytes(96))[::2]
    with pytest.raises(TypeError, match="contiguous"):
        mvn._rebuild_array("f64", (2, 3), "row-major", strided)
