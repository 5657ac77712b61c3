"""CsrMatrix and CscMatrix: construction, properties, conversions, element access."""

import functools
import math

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")

CLASSES = [mvn.CsrMatrix, mvn.CscMatrix]
NAME = {mvn.CsrMatrix: "csr", mvn.CscMatrix: "csc"}
CLASS_NAME = {mvn.CsrMatrix: "CsrMatrix", mvn.CscMatrix: "CscMatrix"}


def pointers(m):
    return (m.row_ptr if isinstance(m, mvn.CsrMatrix) else m.col_ptr).tolist()


def indices(m):
    return (m.col_ind if isinstance(m, mvn.CsrMatrix) else m.row_ind).tolist()


def to_scipy(m):
    ctor = sp.csr_matrix if isinstance(m, mvn.CsrMatrix) else sp.csc_matrix
    data = np.asarray(m.values) if m.nnz else np.zeros(0)
    ind = np.asarray(m.col_ind if isinstance(m, mvn.CsrMatrix) else m.row_ind) if m.nnz else np.zeros(0, int)
    return ctor((data, ind, np.asarray(pointers(m))), shape=m.shape)


# ---- construction from dense data ----------------------------------------------------

@pytest.mark.parametrize("cls", CLASSES)
def test_init_from_nested_list(cls):
    m = cls([[1.0, 0.0], [0.0, 2.0]])
    assert m.dtype is mvn.f64 and m.shape == (2, 2) and m.rows == 2 and m.cols == 2 and m.nnz == 2
    assert repr(m) == f"{NAME[cls]}_matrix(2 x 2, nnz=2)" and str(m) == repr(m)
    assert m.to_dense().tolist() == [[1.0, 0.0], [0.0, 2.0]]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("data, dtype, expected", [
    ([[1, 0, 3]], None, mvn.i64),
    ([[1, 0, 3]], mvn.f32, mvn.f32),
    ([[1, 0, 3]], mvn.i32, mvn.i32),
    (np.array([[1, 0], [0, 2]], dtype=np.int32), None, mvn.i32),
    (np.array([[1.5, 0], [0, 2]], dtype=np.float32), None, mvn.f32),
    (mvn.array([[1.5, 0.0], [0.0, -0.0]]), None, mvn.f64),
    (mvn.array([[1.5, 0.0], [0.0, 2.0]]), mvn.i64, mvn.i64),
])
def test_init_dtype(cls, data, dtype, expected):
    m = cls(data, dtype)
    assert m.dtype is expected
    assert m.to_dense().tolist() == mvn.array(data, dtype=dtype).tolist()


@pytest.mark.parametrize("cls", CLASSES)
def test_init_keywords_and_zero_handling(cls):
    m = cls(data=[[0.0, -0.0, float("nan")], [0.0, 0.0, 0.0]], dtype=None)
    assert m.nnz == 1 and math.isnan(m.at(0, 2))
    zeros = cls([[0, 0, 0]] * 3)
    assert zeros.nnz == 0 and pointers(zeros) == [0, 0, 0, 0]
    assert repr(zeros) == f"{NAME[cls]}_matrix(3 x 3, nnz=0)"


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("data, dtype, exc, message", [
    ([1.0, 2.0], None, TypeError, "{name}_matrix() requires a 2-D array"),
    ([[[1.0]]], None, TypeError, "{name}_matrix() requires a 2-D array"),
    ([True, False], None, TypeError, "{name}_matrix() requires a 2-D array"),  # the shape test comes first
    ([[True, False]], None, TypeError, "sparse matrices do not support bool entries"),
    ([[True, False]], mvn.bool, TypeError, "sparse matrices do not support bool entries"),
    ([[1, 0]], mvn.bool, RuntimeError, "cannot convert 1 to bool"),
    ([[1, 0]], "F64", TypeError, "dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_"),
    ([], None, TypeError, "{name}_matrix() requires a 2-D array"),
    (5, None, TypeError, "expected a sequence, buffer, or morvane Array"),
    (None, None, TypeError, "expected a sequence, buffer, or morvane Array"),
    ([[1, 2], [3]], None, ValueError, "ragged nested sequence"),
])
def test_init_errors(cls, data, dtype, exc, message):
    with pytest.raises(exc) as info:
        cls(data, dtype)
    assert str(info.value) == message.format(name=NAME[cls])


def test_no_default_constructor():
    with pytest.raises(TypeError):
        mvn.CsrMatrix()


# ---- from_coo -----------------------------------------------------------------------------

@pytest.mark.parametrize("cls, ptr, ind, values", [
    (mvn.CsrMatrix, [0, 2, 3], [0, 1, 0], [1.0, 3.0, 2.0]),
    (mvn.CscMatrix, [0, 2, 3], [0, 1, 0], [1.0, 2.0, 3.0]),
])
def test_from_coo_sorts(cls, ptr, ind, values):
    m = cls.from_coo(2, 2, [1, 0, 0], [0, 1, 0], [2.0, 3.0, 1.0])
    assert type(m) is cls
    assert pointers(m) == ptr and indices(m) == ind and m.values.tolist() == values


@pytest.mark.parametrize("values, drop, expected_nnz, expected", [
    ([1.5, 2.5], True, 1, [4.0]),
    ([1.0, -1.0], True, 0, None),
    ([1.0, -1.0], False, 1, [0.0]),
])
@pytest.mark.parametrize("cls", CLASSES)
def test_from_coo_duplicates(cls, values, drop, expected_nnz, expected):
    m = cls.from_coo(1, 1, [0, 0], [0, 0], values, drop)
    assert m.nnz == expected_nnz
    if expected is None:
        assert m.values.shape == (0,)
    else:
        assert m.values.tolist() == expected


def test_from_coo_documented_examples():
    m = mvn.CsrMatrix.from_coo(2, 3, [0, 1, 1], [2, 0, 0], mvn.array([1.0, 2.0, 3.0]), True)
    assert m.row_ptr.tolist() == [0, 1, 2] and m.col_ind.tolist() == [2, 0] and m.values.tolist() == [1.0, 5.0]
    m = mvn.CsrMatrix.from_coo(2, 4, [0, 1, 1], [3, 3, 3], [1.0, 0.0, 2.0])
    assert m.row_ptr.tolist() == [0, 1, 2] and m.values.tolist() == [1.0, 2.0]
    m = mvn.CsrMatrix.from_coo(1, 1, [0, 0, 0], [0, 0, 0], [1.0, -1.0, 5.0])
    assert m.values.tolist() == [5.0]
    m = mvn.CsrMatrix.from_coo(4, 1, [3, 1], [0, 0], [2, 1])
    assert m.row_ptr.tolist() == [0, 0, 1, 1, 2] and m.dtype is mvn.i64
    m = mvn.CsrMatrix.from_coo(1, 1, [0, 0], [0, 0], mvn.array([2147483647, 2147483647], dtype=mvn.i32))
    assert m.dtype is mvn.i32 and m.values.tolist() == [-2]
    m = mvn.CscMatrix.from_coo(2, 2, [0, 1], [0, 1], [0.0, -0.0], drop_zeros=True)
    assert m.nnz == 0 and m.col_ptr.tolist() == [0, 0, 0]
    m = mvn.CsrMatrix.from_coo(1, 2, [0], [1], [float("nan")])
    assert m.nnz == 1


@pytest.mark.parametrize("values, dtype", [
    (mvn.array([1.0, 2.0], dtype=mvn.f32), mvn.f32),
    (np.array([1.0, 2.0]), mvn.f64),
    (np.array([1, 2], dtype=np.int32), mvn.i32),
    ([1, 2], mvn.i64),
    ((1.0, 2), mvn.f64),
])
def test_from_coo_element_type_follows_values(values, dtype):
    m = mvn.CsrMatrix.from_coo(2, 2, mvn.array([0.0, 1.0], dtype=mvn.f32), (0, 1), values)
    assert m.dtype is dtype and m.to_dense().tolist() == [[1, 0], [0, 2]]


class IntLike:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Raising:
    def __index__(self):
        raise KeyError("from __index__")


class ListSub(list):
    pass


@pytest.mark.parametrize("row_ind, rows_used", [
    (mvn.array([0.0, 1.7]), [0, 1]),
    (mvn.array([-0.5, 1.0]), [0, 1]),
    (mvn.array([0, 1], dtype=mvn.i32), [0, 1]),
    (mvn.array([False, True]), [0, 1]),
    ([np.int64(0), np.int32(1)], [0, 1]),
    ([IntLike(0), True], [0, 1]),
    ((0, 1), [0, 1]),
    (ListSub([0, 1]), [0, 1]),
    (np.array([0, 1]), [0, 1]),
    (np.array([1.7, 0.2])[::-1], [0, 1]),
    (b"\x00\x01", [0, 1]),
])
def test_index_conversion(row_ind, rows_used):
    m = mvn.CsrMatrix.from_coo(2, 1, row_ind, [0, 0], [1.0, 2.0])
    assert [i for i in range(2) if m.at(i, 0) != 0] == rows_used


@pytest.mark.parametrize("row_ind, exc, message", [
    (mvn.array([-1.0, 0.0]), ValueError, "indices must be non-negative"),
    (mvn.array([float("nan"), 0.0]), ValueError, "indices must be non-negative"),
    (mvn.array([1e300, 0.0]), ValueError, "indices must be non-negative"),
    (mvn.array([-1, 0]), ValueError, "indices must be non-negative"),
    ([0, -1], ValueError, "indices must be non-negative"),
    (mvn.array([[0, 1]]), ValueError, "index arrays must be 1-D"),
    ([1.0, 0], TypeError, "indices must be a list/tuple/array of ints"),
    ((0, 1.0), TypeError, "indices must be a list/tuple/array of ints"),
    ([2**64, 0], RuntimeError, "cannot convert 18446744073709551616 to i64"),
    (["0", 0], TypeError, "indices must be a list/tuple/array of ints"),
    ([None, 0], TypeError, "indices must be a list/tuple/array of ints"),
    ([Raising(), 0], KeyError, "'from __index__'"),  # the item's own error, unchanged
    (np.array([0, -1]), ValueError, "indices must be non-negative"),
    (np.array([[0, 1]]), ValueError, "index arrays must be 1-D"),
    (np.int64(1), ValueError, "index arrays must be 1-D"),
    (range(2), TypeError, "indices must be a list/tuple/array of ints"),
    (None, TypeError, "indices must be a list/tuple/array of ints"),
])
def test_index_conversion_errors(row_ind, exc, message):
    with pytest.raises(exc) as info:
        mvn.CsrMatrix.from_coo(2, 1, row_ind, [0, 0], [1.0, 2.0])
    if message is not None:
        assert str(info.value) == message


def test_index_list_changed_while_read():
    rows = [0, 0, 0]

    class Shrink:
        def __index__(self):
            rows.clear()
            return 0

    rows[0] = Shrink()
    with pytest.raises(IndexError):
        mvn.CsrMatrix.from_coo(2, 1, rows, [0, 0, 0], [1.0, 2.0, 3.0])


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("args, kwargs, exc, message", [
    ((2, 2, [0, 1], [0], [1.0, 2.0]), {}, ValueError, "COO triplet arrays must have equal length"),
    ((2, 2, [0, 1, 1], [0, 1, 0], [[1.0, 2.0], [3.0, 4.0]]), {}, ValueError,
     "COO triplet arrays must have equal length"),
    ((2, 2, [0, 2], [0, 0], [1.0, 2.0]), {}, IndexError, "{cls}::from_coo index out of bounds"),
    ((2, 2, [0, 0], [0, 2], [1.0, 2.0]), {}, IndexError, "{cls}::from_coo index out of bounds"),
    ((2, 2, [0], [0], [True]), {}, TypeError, "sparse matrices do not support bool entries"),
    # the bool test comes before the index lists are read
    ((2, 2, None, None, [True]), {}, TypeError, "sparse matrices do not support bool entries"),
    ((2, 2, [0], [0], []), {}, ValueError, "COO triplet arrays must have equal length"),
    ((2, 2, [0], [0], 1.0), {}, TypeError, "expected a sequence, buffer, or morvane Array"),
    ((2, 2, [0], [0], [1.0]), {"drop_zeros": 1}, TypeError, None),
    ((2, 2, [0], [0], [1.0]), {"drop_zeros": None}, TypeError, None),
    ((-1, 2, [0], [0], [1.0]), {}, TypeError, "{cls}.from_coo: rows must be an int from 0 to 2**64 - 1"),
    ((2**64, 2, [0], [0], [1.0]), {}, TypeError, "{cls}.from_coo: rows must be an int from 0 to 2**64 - 1"),
    ((2.0, 2, [0], [0], [1.0]), {}, TypeError, "{cls}.from_coo: rows must be an int from 0 to 2**64 - 1"),
    ((2, None, [0], [0], [1.0]), {}, TypeError, "{cls}.from_coo: cols must be an int from 0 to 2**64 - 1"),
    ((2, -2**70, [0], [0], [1.0]), {}, TypeError, "{cls}.from_coo: cols must be an int from 0 to 2**64 - 1"),
])
def test_from_coo_errors(cls, args, kwargs, exc, message):
    with pytest.raises(exc) as info:
        cls.from_coo(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message.format(cls=CLASS_NAME[cls])


def test_from_coo_values_in_storage_order_and_keywords():
    m = mvn.CscMatrix.from_coo(rows=2, cols=2, row_ind=[0, 0, 1, 1], col_ind=[0, 1, 0, 1],
                               values=mvn.array([[1, 2], [3, 4]]), drop_zeros=False)
    assert m.to_dense().tolist() == [[1, 2], [3, 4]]


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", range(6))
def test_from_coo_matches_scipy(cls, seed):
    rng = np.random.default_rng(seed)
    r, c, n = rng.integers(1, 30), rng.integers(1, 30), rng.integers(1, 200)
    rows, cols = rng.integers(0, r, n), rng.integers(0, c, n)
    values = rng.integers(-3, 4, n).astype(np.float64)  # small integers: every order of summation agrees
    m = cls.from_coo(int(r), int(c), rows.tolist(), cols.tolist(), values)
    ref = sp.coo_matrix((values, (rows, cols)), shape=(r, c))
    ref = ref.tocsr() if cls is mvn.CsrMatrix else ref.tocsc()
    ref.sum_duplicates()
    ref.eliminate_zeros()
    assert pointers(m) == ref.indptr.tolist() and indices(m) == ref.indices.tolist()
    assert m.nnz == ref.nnz and (m.nnz == 0 or m.values.tolist() == ref.data.tolist())


# ---- properties, conversions, access -------------------------------------------------------

@pytest.fixture
def example():
    """The 2 x 3 matrix with (0, 2) = 5 and (1, 0) = 7."""
    return mvn.CsrMatrix.from_coo(2, 3, [0, 1], [2, 0], [5.0, 7.0])


def test_conversions(example):
    assert example.to_dense().tolist() == [[0, 0, 5], [7, 0, 0]]
    csc = example.to_csc()
    assert type(csc) is mvn.CscMatrix
    assert csc.col_ptr.tolist() == [0, 1, 1, 2] and csc.row_ind.tolist() == [1, 0] and csc.values.tolist() == [7, 5]
    back = csc.to_csr()
    assert back.row_ptr.tolist() == [0, 1, 2] and back.col_ind.tolist() == [2, 0] and back.values.tolist() == [5, 7]
    t = example.T
    assert type(t) is mvn.CscMatrix and t.shape == (3, 2)
    assert t.col_ptr.tolist() == [0, 1, 2] and t.row_ind.tolist() == [2, 0] and t.values.tolist() == [5, 7]
    assert t.to_dense().tolist() == [[0, 7], [0, 0], [5, 0]]
    tt = example.T.T
    assert type(tt) is mvn.CsrMatrix and tt.to_dense().tolist() == example.to_dense().tolist()
    same = example.to_csr()
    assert same is not example and same.to_dense().tolist() == example.to_dense().tolist()
    assert csc.to_csc() is not csc and csc.T.to_dense().tolist() == [[0, 7], [0, 0], [5, 0]]


def test_at(example):
    assert example.at(1, 0) == 7.0 and type(example.at(1, 0)) is float
    assert example.at(1, 1) == 0.0 and type(example.at(1, 1)) is float
    ints = mvn.CscMatrix([[0, 3]], dtype=mvn.i32)
    assert ints.at(0, 0) == 0 and type(ints.at(0, 0)) is int and ints.at(0, 1) == 3
    assert mvn.CsrMatrix([[0.5]], mvn.f32).at(0, 0) == 0.5


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("i, j, want", [
    (-1, 0, 7.0), (0, -1, 5.0), (-2, -1, 5.0), (-1, -3, 7.0), (-1, -2, 0.0), (1, -3, 7.0),
])
def test_at_negative_indices_count_from_the_end(cls, i, j, want):
    m = cls([[0.0, 0.0, 5.0], [7.0, 0.0, 0.0]])
    assert m.at(i, j) == want


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("i, j", [(2, 0), (0, 3), (-3, 0), (0, -4), (2**63 - 1, 0), (-2**63, 0), (0, -2**63)])
def test_at_out_of_bounds(cls, i, j):
    m = cls([[0.0, 0.0, 5.0], [7.0, 0.0, 0.0]])
    with pytest.raises(IndexError, match=f"^{CLASS_NAME[cls]}::at OOB$"):
        m.at(i, j)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("args, exc, message", [
    ((0, 1.0), TypeError, "{cls}.at: j must be an int"),
    (("0", 1), TypeError, "{cls}.at: i must be an int"),
    ((None, 1), TypeError, "{cls}.at: i must be an int"),
    ((0, 2**64), RuntimeError, "cannot convert 18446744073709551616 to i64"),
    ((-2**63 - 1, 0), RuntimeError, "cannot convert -9223372036854775809 to i64"),
])
def test_at_arguments(cls, args, exc, message):
    m = cls([[0.0, 0.0, 5.0], [7.0, 0.0, 0.0]])
    with pytest.raises(exc) as info:
        m.at(*args)
    assert str(info.value) == message.format(cls=CLASS_NAME[cls])


def test_at_is_positional_only(example):
    with pytest.raises(TypeError):
        example.at(i=0, j=0)
    with pytest.raises(TypeError):
        example.at(0)


def test_explicit_zero_survives():
    m = mvn.CsrMatrix.from_coo(2, 2, [0, 1], [1, 0], [0.0, 3.0], drop_zeros=False)
    assert m.nnz == 2 and m.at(0, 1) == 0.0
    assert m.to_csc().nnz == 2 and m.T.nnz == 2 and m.to_csc().to_csr().nnz == 2 and m.T.T.nnz == 2


def test_exports_are_new_arrays():
    m = mvn.CsrMatrix.from_coo(2, 3, [0, 1], [2, 0], mvn.array([5.0, 7.0], dtype=mvn.f32))
    ptr, ind, vals = m.row_ptr, m.col_ind, m.values
    assert ptr.dtype is mvn.i64 and ptr.shape == (3,) and ind.dtype is mvn.i64 and vals.dtype is mvn.f32
    ptr[0] = 9
    ind[0] = 9
    vals[0] = 9.0
    assert m.row_ptr.tolist() == [0, 1, 2] and m.col_ind.tolist() == [2, 0] and m.values.tolist() == [5.0, 7.0]
    assert m.row_ptr is not m.row_ptr


@pytest.mark.parametrize("cls", CLASSES)
def test_empty_matrix_exports(cls):
    m = cls([[0.0] * 3] * 3)
    assert m.nnz == 0 and pointers(m) == [0, 0, 0, 0]
    for name in (("col_ind", "values") if cls is mvn.CsrMatrix else ("row_ind", "values")):
        assert getattr(m, name).shape == (0,)


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("seed", range(4))
def test_conversions_match_scipy(cls, seed):
    rng = np.random.default_rng(100 + seed)
    dense = rng.standard_normal((rng.integers(1, 20), rng.integers(1, 20)))
    dense[rng.random(dense.shape) < 0.7] = 0.0
    dense[0, 0] = 1.0
    m = cls(dense)
    ref = sp.csr_matrix(dense) if cls is mvn.CsrMatrix else sp.csc_matrix(dense)
    assert pointers(m) == ref.indptr.tolist() and indices(m) == ref.indices.tolist()
    assert m.values.tolist() == ref.data.tolist()
    assert np.array_equal(np.asarray(m.to_dense()), dense)
    other = m.to_csc() if cls is mvn.CsrMatrix else m.to_csr()
    ref_other = ref.tocsc() if cls is mvn.CsrMatrix else ref.tocsr()
    assert pointers(other) == ref_other.indptr.tolist() and indices(other) == ref_other.indices.tolist()
    assert np.array_equal(np.asarray(m.T.to_dense()), dense.T)
    i, j = rng.integers(0, dense.shape[0]), rng.integers(0, dense.shape[1])
    assert m.at(int(i), int(j)) == dense[i, j]


def test_dtype_property_is_the_singleton():
    for dtype in (mvn.f32, mvn.f64, mvn.i32, mvn.i64):
        assert mvn.CsrMatrix([[1, 0]], dtype).dtype is dtype
        assert mvn.CscMatrix([[1, 0]], dtype).T.dtype is dtype


def test_no_extra_members(example):
    for name in ("__len__", "__getitem__", "__add__", "__mul__", "__str__"):
        assert name not in type(example).__dict__
    with pytest.raises(TypeError):
        len(example)
    with pytest.raises(TypeError):
        example + example


# ---- hostile sizes -------------------------------------------------------------------------

@pytest.mark.parametrize("cls", CLASSES)
def test_pointer_array_length_that_would_wrap(cls):
    # 2**64 - 1 lines need 2**64 pointer entries: refused, never wrapped to 0.
    big = 2**64 - 1
    args = (big, 1) if cls is mvn.CsrMatrix else (1, big)
    with pytest.raises(ValueError):
        cls.from_coo(*args, [0], [0], [1.0])


@pytest.mark.parametrize("cls", CLASSES)
def test_unallocatable_pointer_array(cls):
    args = (2**40, 1) if cls is mvn.CsrMatrix else (1, 2**40)
    with pytest.raises(MemoryError):
        cls.from_coo(*args, [0], [0], [1.0])


def long_lines(cls, n):
    """A shape with n lines (rows of a CSR matrix, columns of a CSC one)."""
    return (n, 1) if cls is mvn.CsrMatrix else (1, n)


def long_lines_of(cls, n):
    """A shape whose lines are n long, with one line."""
    return (1, n) if cls is mvn.CsrMatrix else (n, 1)


def coo(cls, shape, dtype=mvn.f64):
    return cls.from_coo(*shape, [0], [0], mvn.array([1], dtype=dtype))


@functools.cache
def operand(kind, shape):
    """A large operand, made once: a sparse matrix of that shape, or mvn.ones of it."""
    return mvn.ones(shape) if kind is mvn.ones else coo(kind, shape)


@pytest.fixture(scope="module", autouse=True)
def release_operands():
    yield
    operand.cache_clear()


OTHER = {mvn.CsrMatrix: ("to_csc", "CSC"), mvn.CscMatrix: ("to_csr", "CSR")}
TOO_LARGE = "its size exceeds the address space"
REFUSED = "not enough memory for "


# Sizes beyond what memory can address are a ValueError, memory the system
# refuses a MemoryError; either names the function, the shape being made and
# the element type.
@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("call, exc, function, made, shape, dtype, reason", [
    (lambda cls: coo(cls, long_lines(cls, 2**62)), ValueError,
     "{cls}.from_coo", "a {kind} matrix", lambda cls: long_lines(cls, 2**62), "f64", TOO_LARGE),
    (lambda cls: coo(cls, long_lines(cls, 2**64 - 1), mvn.i32), ValueError,
     "{cls}.from_coo", "a {kind} matrix", lambda cls: long_lines(cls, 2**64 - 1), "i32", TOO_LARGE),
    (lambda cls: coo(cls, long_lines(cls, 2**45), mvn.f32), MemoryError,
     "{cls}.from_coo", "a {kind} matrix", lambda cls: long_lines(cls, 2**45), "f32", REFUSED + "256 TiB"),
    (lambda cls: coo(cls, long_lines_of(cls, 2**62)).to_dense(), ValueError,
     "{cls}.to_dense", "an array", lambda cls: long_lines_of(cls, 2**62), "f64", TOO_LARGE),
    (lambda cls: coo(cls, long_lines_of(cls, 2**45), mvn.i64).to_dense(), MemoryError,
     "{cls}.to_dense", "an array", lambda cls: long_lines_of(cls, 2**45), "i64", REFUSED + "256 TiB"),
    (lambda cls: getattr(coo(cls, long_lines_of(cls, 2**64 - 1)), OTHER[cls][0])(), ValueError,
     "{cls}.{other}", "a {other_kind} matrix", lambda cls: long_lines_of(cls, 2**64 - 1), "f64", TOO_LARGE),
    (lambda cls: operand(cls, (2**23, 1)) @ operand(mvn.ones, (1, 2**23)), MemoryError,
     "sparse @ dense", "an array", lambda cls: (2**23, 2**23), "f64", REFUSED + "512 TiB"),
    (lambda cls: operand(mvn.ones, (2**23, 1)) @ operand(cls, (1, 2**23)), MemoryError,
     "dense @ sparse", "an array", lambda cls: (2**23, 2**23), "f64", REFUSED + "512 TiB"),
], ids=["from_coo", "from_coo (wraps)", "from_coo (refused)", "to_dense", "to_dense (refused)", "other format",
        "sparse @ dense", "dense @ sparse"])
def test_sizes_that_cannot_exist_are_refused(cls, call, exc, function, made, shape, dtype, reason, heap_growth):
    with pytest.raises(exc) as info:
        call(cls)
    names = {"cls": CLASS_NAME[cls], "kind": NAME[cls].upper(), "other": OTHER[cls][0], "other_kind": OTHER[cls][1]}
    rows, cols = shape(cls)
    assert str(info.value) == (f"{function.format(**names)}: cannot allocate {made.format(**names)} "
                               f"of shape ({rows}, {cols}) and type {dtype} ({reason})")
    # Nothing of the failed call stays behind.
    assert heap_growth(lambda: call(cls), exc) < 512


def test_wide_matrices():
    wide = mvn.CsrMatrix.from_coo(1, 2**64 - 1, [0], [2**63 - 1], [1.0])
    assert wide.shape == (1, 2**64 - 1) and wide.col_ind.tolist() == [2**63 - 1]
    for op in (wide.to_csc, wide.to_dense, lambda: wide.T.to_csr(), lambda: wide.T.to_dense()):
        with pytest.raises((ValueError, MemoryError)):
            op()
    assert wide.T.shape == (2**64 - 1, 1) and wide.T.nnz == 1
    assert repr(wide.T) == f"csc_matrix({2**64 - 1} x 1, nnz=1)"
    # Columns past 2**63 - 1 are reached from the end.
    assert wide.at(0, -1) == 0.0 and wide.at(0, -2**63) == 1.0 and wide.T.at(-2**63, -1) == 1.0
    with pytest.raises(IndexError, match="^CsrMatrix::at OOB$"):
        wide.at(-2, 0)
