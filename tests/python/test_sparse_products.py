"""Sparse products and the @ dispatch in both directions; the conjugate-gradient solve."""

import contextlib
import math
import warnings

import pytest

import morvane as mvn

np = pytest.importorskip("numpy")
sp = pytest.importorskip("scipy.sparse")
spla = pytest.importorskip("scipy.sparse.linalg")

CLASSES = [mvn.CsrMatrix, mvn.CscMatrix]


def poisson(k):
    """The 2-D five-point Laplacian on a k x k grid, as SciPy CSR."""
    t = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    return (sp.kron(sp.identity(k), t) + sp.kron(t, sp.identity(k))).tocsr()


def from_scipy(ref, cls=mvn.CsrMatrix):
    coo = ref.tocoo()
    return cls.from_coo(coo.shape[0], coo.shape[1], coo.row.tolist(), coo.col.tolist(), coo.data)


def random_sparse(rng, shape, density, dtype=np.float64):
    dense = rng.standard_normal(shape)
    dense[rng.random(shape) >= density] = 0.0
    if np.issubdtype(dtype, np.integer):
        dense = np.round(dense * 3)
    return dense.astype(dtype)


def assert_same_csr(m, ref):
    """Same structure (sorted) and bit-identical values."""
    ref = ref.tocsr().copy()
    ref.sort_indices()
    ref.eliminate_zeros()
    assert type(m) is mvn.CsrMatrix and m.shape == ref.shape and m.nnz == ref.nnz
    assert m.row_ptr.tolist() == ref.indptr.tolist()
    if m.nnz:
        assert m.col_ind.tolist() == ref.indices.tolist()
        assert np.asarray(m.values).tobytes() == ref.data.astype(np.asarray(m.values).dtype).tobytes()


# ---- matvec and the sparse @ sparse product -------------------------------------------------

@pytest.fixture
def a():
    return mvn.CsrMatrix([[1.0, 0.0, 2.0], [0.0, 3.0, 0.0]])


def test_matvec(a):
    assert (a @ [1.0, 1.0, 1.0]).tolist() == [3.0, 3.0]
    assert (a @ mvn.array([1.0, 2.0, 3.0])).tolist() == [7.0, 6.0]
    assert (a.to_csc() @ np.array([1.0, 2.0, 3.0])).tolist() == [7.0, 6.0]
    with pytest.raises(ValueError, match="^CsrMatrix::matvec: x must have length cols$"):
        a @ [1.0, 1.0]


def test_sparse_times_sparse(a):
    p = a @ a.T
    assert type(p) is mvn.CsrMatrix and p.to_dense().tolist() == [[5.0, 0.0], [0.0, 9.0]]
    assert p.row_ptr.tolist() == [0, 1, 2] and p.col_ind.tolist() == [0, 1]
    assert type(a.T @ a) is mvn.CsrMatrix and type(a.to_csc() @ a.T) is mvn.CsrMatrix
    cancel = mvn.CsrMatrix([[1.0, 1.0]]) @ mvn.CscMatrix([[1.0], [-1.0]])
    assert cancel.shape == (1, 1) and cancel.nnz == 0
    order = mvn.CsrMatrix([[1.0, 1.0]]) @ mvn.CsrMatrix([[0.0, 5.0], [7.0, 0.0]])
    assert order.col_ind.tolist() == [0, 1] and order.values.tolist() == [7.0, 5.0]
    with pytest.raises(ValueError, match="^CsrMatrix::matmul: inner dims mismatch$"):
        a @ a


def test_integer_and_single_precision_arithmetic():
    big = mvn.CsrMatrix([[2147483647, 2147483647]], mvn.i32)
    assert (big @ mvn.array([1, 1], dtype=mvn.i32)).tolist() == [-2]
    assert (big @ big.T).values.tolist() == [2]  # 2 * (2**31 - 1)**2 wraps to 2
    f = mvn.CsrMatrix([[1.0, 1e-8]], mvn.f32)
    x = mvn.array([1.0, 1.0], dtype=mvn.f32)
    assert (f @ x).dtype is mvn.f32 and (f @ x).tolist() == [1.0]  # 1 + 1e-8 rounds to 1 in single precision


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
@pytest.mark.parametrize("seed", range(4))
def test_products_match_scipy(dtype, seed):
    rng = np.random.default_rng(seed)
    m, k, n = rng.integers(1, 40, 3)
    da = random_sparse(rng, (m, k), 0.2, dtype)
    db = random_sparse(rng, (k, n), 0.2, dtype)
    a, b = mvn.CsrMatrix(da), mvn.CscMatrix(db)
    sa, sb = sp.csr_matrix(da), sp.csr_matrix(db)
    # SciPy accumulates each result element in the same order; only its column order differs.
    assert_same_csr(a @ b, sa @ sb)
    assert_same_csr(a.to_csc() @ b.to_csr(), sa @ sb)
    x = db[:, 0].copy()
    assert np.asarray(a @ x).tobytes() == (sa @ x).astype(dtype).tobytes()
    assert np.asarray(a @ db).tobytes() == (sa @ sb).toarray().astype(dtype).tobytes()
    assert np.asarray(da.T.copy() @ a).tobytes() == (sp.csr_matrix(da.T) @ sa).toarray().astype(dtype).tobytes()


def stored_order_product(ptr, ind, val, dense):
    """Sparse rows times a dense block, each element summed from +0 in stored order
    with the dense zeros skipped: the steps every result element takes."""
    rows = len(ptr) - 1
    acc = np.zeros((rows, dense.shape[1]), dense.dtype)
    lengths = np.diff(ptr)
    for t in range(lengths.max(initial=0)):
        live = np.flatnonzero(lengths > t)
        x = dense[ind[ptr[live] + t]]
        a = val[ptr[live] + t][:, None]
        acc[live] = np.where(x != 0, x * a + acc[live], acc[live])
    return acc + 0.0 if acc.dtype.kind == "f" else acc


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64])
@pytest.mark.parametrize("threads", [1, 2])
def test_wide_dense_blocks_keep_each_elements_steps(dtype, threads):
    # Shared between threads from this size on, with widths that end in a
    # vector block, a single vector and a scalar tail.
    saved = mvn.get_num_threads()
    mvn.set_num_threads(threads)
    try:
        rng = np.random.default_rng(7)
        for n in (1, 5, 33, 40):
            m = 3000
            da = random_sparse(rng, (m, 300), 0.02, dtype)
            dense = random_sparse(rng, (300, n), 0.8, dtype)
            if dense.dtype.kind == "f":
                dense[0] = -0.0
            a = mvn.CsrMatrix(da)
            sa = sp.csr_matrix(da)
            want = stored_order_product(sa.indptr, sa.indices, sa.data, dense)
            assert np.asarray(a @ dense).tobytes() == want.tobytes()
            assert np.asarray(a.to_csc() @ dense).tobytes() == want.tobytes()
    finally:
        mvn.set_num_threads(saved)


def test_poisson_square_matches_scipy():
    ref = poisson(12)
    m = from_scipy(ref)
    assert_same_csr(m @ m, ref @ ref)
    assert_same_csr(m.to_csc() @ m.T, ref @ ref.T)


def test_outer_product_of_long_vectors_is_fast(run_isolated):
    # One entry each: emitting the result must not walk all 2**20 columns for each of 2**20 rows.
    proc = run_isolated("""
        import morvane as mvn
        n = 2**20
        col = mvn.CsrMatrix.from_coo(n, 1, [n - 1], [0], [2.0])
        row = mvn.CsrMatrix.from_coo(1, n, [0], [n - 1], [3.0])
        p = col @ row
        assert p.nnz == 1 and p.at(n - 1, n - 1) == 6.0
        p = mvn.CsrMatrix.from_coo(1, 1, [0], [0], [2.0]) @ mvn.CsrMatrix.from_coo(1, 2**62, [0], [7], [3.0])
        assert p.shape == (1, 2**62) and p.at(0, 7) == 6.0
        print("ok")
    """, timeout=120)
    assert proc.returncode == 0 and proc.stdout.strip() == "ok", proc.stderr


def test_dense_results_whose_size_overflows():
    wide = mvn.CsrMatrix.from_coo(1, 2**62, [0], [7], [3.0])
    with pytest.raises((ValueError, MemoryError)):
        [[1.0]] @ wide
    tall = wide.T
    with pytest.raises((ValueError, MemoryError)):
        tall @ [[1.0, 2.0]]
    # 2**20 x 2**20 dense results (8 TiB): refused by the allocation, nothing written.
    column = mvn.CsrMatrix.from_coo(2**20, 1, [5], [0], [1.0])
    with pytest.raises(MemoryError):
        column @ mvn.ones((1, 2**20))
    with pytest.raises(MemoryError):
        mvn.ones((2**20, 1)) @ column.T


# ---- the @ dispatch --------------------------------------------------------------------------

@pytest.mark.parametrize("left, right, exc, message", [
    (mvn.CsrMatrix([[1.0]]), mvn.CsrMatrix([[1]]), TypeError, "sparse @ sparse requires matching dtypes"),
    (mvn.CsrMatrix([[1.0]]), mvn.CscMatrix([[1]], mvn.f32), TypeError, "sparse @ sparse requires matching dtypes"),
    (mvn.CscMatrix([[1.0]]), mvn.CscMatrix([[1]]), TypeError, "sparse @ sparse requires matching dtypes"),
    (mvn.CsrMatrix([[1.0, 0.0]]), mvn.array([1, 2]), TypeError, "sparse @ dense requires matching dtypes"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [1, 2], TypeError, "sparse @ dense requires matching dtypes"),
    (mvn.CsrMatrix([[1.0, 0.0]]), np.array([1, 2], np.float32), TypeError, "sparse @ dense requires matching dtypes"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [True, False], TypeError, "sparse @ dense does not support bool arrays"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [[[True]]], TypeError, "sparse @ dense does not support bool arrays"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [[[1.0]]], TypeError, "sparse @ dense: dense operand must be 1-D or 2-D"),
    (mvn.CscMatrix([[1.0, 0.0]]), [[[1.0]]], TypeError, "sparse @ dense: dense operand must be 1-D or 2-D"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [1.0, 2.0, 3.0], ValueError, "CsrMatrix::matvec: x must have length cols"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [[1.0, 2.0]], ValueError, "CsrMatrix::matmul: inner dims mismatch"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [], ValueError, "CsrMatrix::matvec: x must have length cols"),
    (mvn.CsrMatrix([[1.0, 0.0]]), [["x"]], TypeError, "morvane arrays only support bool, int and float elements"),
    ([1.0, 2.0], mvn.CsrMatrix([[1.0, 0.0]]), TypeError, "dense @ sparse requires a 2-D dense array"),
    ([[True]], mvn.CsrMatrix([[1.0]]), TypeError, "dense @ sparse does not support bool arrays"),
    ([True], mvn.CsrMatrix([[1.0]]), TypeError, "dense @ sparse does not support bool arrays"),
    ([[1]], mvn.CsrMatrix([[1.0]]), TypeError, "dense @ sparse requires matching dtypes"),
    (np.array([[1.0]], np.float32), mvn.CscMatrix([[1.0]]), TypeError, "dense @ sparse requires matching dtypes"),
    ([[1.0, 2.0]], mvn.CscMatrix([[1.0]]), ValueError, "CsrMatrix::matmul: inner dims mismatch"),
])
def test_dispatch_errors(left, right, exc, message):
    with pytest.raises(exc) as info:
        left @ right
    assert str(info.value) == message


@pytest.mark.parametrize("other", [2, 2.5, None, "x", {"a": 1}, range(2), object()])
@pytest.mark.parametrize("cls", CLASSES)
def test_unsupported_operands_give_python_type_error(cls, other):
    m = cls([[1.0]])
    assert m.__matmul__(other) is NotImplemented
    assert m.__rmatmul__(other) is NotImplemented or not isinstance(other, (list, tuple))
    with pytest.raises(TypeError, match="unsupported operand"):
        m @ other
    with pytest.raises(TypeError, match="unsupported operand"):
        other @ m


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("left", [
    [[1.0, 2.0], [0.0, -1.0]],
    ((1.0, 2.0), (0.0, -1.0)),
    np.array([[1.0, 2.0], [0.0, -1.0]]),
    mvn.array([[1.0, 2.0], [0.0, -1.0]]),
])
def test_dense_on_the_left(cls, left):
    m = cls([[1.0, 0.0], [2.0, 3.0]])
    r = left @ m
    assert type(r) is mvn.Array and r.tolist() == [[5.0, 6.0], [-2.0, -3.0]]


def test_array_ufunc_is_none():
    for cls in CLASSES:
        assert cls.__array_ufunc__ is None and cls([[1.0]]).__array_ufunc__ is None
        with pytest.raises(AttributeError):
            cls([[1.0]]).__array_ufunc__ = 1


def test_rmatmul_takes_either_order():
    m = mvn.CsrMatrix([[1.0, 0.0], [2.0, 3.0]])
    d = [[1.0, 1.0]]
    assert mvn.CsrMatrix.__rmatmul__(m, d).tolist() == [[3.0, 3.0]]
    assert mvn.CsrMatrix.__rmatmul__(d, m).tolist() == [[3.0, 3.0]]
    assert mvn.CsrMatrix.__rmatmul__(d, d) is NotImplemented


def test_uninitialised_instance_is_not_an_operand():
    blank = mvn.CsrMatrix.__new__(mvn.CsrMatrix)
    m = mvn.CsrMatrix([[1.0]])
    assert m.__matmul__(blank) is NotImplemented
    with pytest.raises(TypeError):
        m @ blank
    with pytest.raises(TypeError), pytest.warns(RuntimeWarning, match="uninitialized instance"):
        blank.to_dense()
    blank_array = mvn.Array.__new__(mvn.Array)
    for call in (lambda: m @ blank_array, lambda: mvn.CsrMatrix.from_coo(1, 1, [0], [0], blank_array),
                 lambda: mvn.CsrMatrix.from_coo(1, 1, blank_array, [0], [1.0]), lambda: m.solve(blank_array)):
        with pytest.raises(TypeError):
            call()


def test_zero_products_read_as_positive_zero():
    m = mvn.CsrMatrix([[1.0, 1.0]])
    r = m @ [[-0.0], [0.0]]
    assert np.signbit(np.asarray(r)).tolist() == [[False]]
    r = [[-1.0, 1.0]] @ mvn.CsrMatrix([[1.0], [1.0]])
    assert r.tolist() == [[0.0]] and not np.signbit(np.asarray(r))[0, 0]
    nan = m @ [[float("nan")], [0.0]]
    assert np.isnan(np.asarray(nan))[0, 0]


# ---- conjugate gradient ----------------------------------------------------------------------

def test_cg_examples():
    a = mvn.CsrMatrix([[4.0, 1.0], [1.0, 3.0]])
    x = mvn.cg_solve(a, [1.0, 2.0])
    assert x.dtype is mvn.f64 and x.tolist() == pytest.approx([1 / 11, 7 / 11], abs=1e-12)
    assert a.solve([1.0, 2.0]).tolist() == x.tolist()
    assert a.to_csc().solve(b=mvn.array([1.0, 2.0])).tolist() == x.tolist()
    assert mvn.cg_solve(A=a, b=np.array([1.0, 2.0])).tolist() == x.tolist()
    assert mvn.cg_solve(a, [0.0, 0.0]).tolist() == [0.0, 0.0]
    assert mvn.cg_solve(mvn.CsrMatrix([[2, 0], [0, 2]]), [4, 6]).tolist() == [2, 3]
    with pytest.warns(RuntimeWarning):
        singular = mvn.cg_solve(mvn.CsrMatrix([[1.0, 0.0], [0.0, 0.0]]), [1.0, 1.0])
    assert singular.tolist() == [2.0, 2.0]  # one step, then no curvature left


@contextlib.contextmanager
def no_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


@pytest.mark.parametrize("b", [[1e-9, 2e-9], [1e9, 2e9], [1e-150, 2e-150], [1e150, 2e150]])
def test_cg_is_relative_to_the_right_hand_side(b):
    a = mvn.CsrMatrix([[4.0, 1.0], [1.0, 3.0]])
    with no_warning():
        x = mvn.cg_solve(a, b)
    assert x.tolist() == pytest.approx([b[0] / 11, 7 * b[0] / 11], rel=1e-12)


@pytest.mark.parametrize("i, j", [(-300, 250), (-40, -3), (-1, 1), (0, 0), (5, 300), (77, -290), (299, -37)])
@pytest.mark.parametrize("k", [2, 5])
@pytest.mark.parametrize("dtype", ["f64", "f32"])
def test_cg_scales_exactly_with_powers_of_two(i, j, k, dtype):
    dtype = getattr(mvn, dtype)
    if dtype is mvn.f32:
        i, j = i // 8, j // 8  # stay inside f32's exponent range
    ref = poisson(k)
    b = np.linspace(1.0, 2.0, k * k)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # f32 may stop at the iteration limit
        x = mvn.cg_solve(mvn.CsrMatrix(ref.toarray(), dtype), mvn.array(b, dtype=dtype))
        y = mvn.cg_solve(mvn.CsrMatrix(np.ldexp(ref.toarray(), i), dtype), mvn.array(np.ldexp(b, j), dtype=dtype))
    want = np.ldexp(np.asarray(x), j - i)
    assert np.asarray(y).tobytes() == want.tobytes()


@pytest.mark.parametrize("matrix, b, kwargs, reason, residual", [
    ([[1.0, 0.0], [0.0, 0.0]], [1.0, 1.0], {}, "breakdown", 1.0),
    ([[4.0, 1.0], [1.0, 3.0]], [1.0, 2.0], {"maxiter": 1}, "iteration limit", None),
    ([[4.0, 1.0], [1.0, 3.0]], [1.0, 2.0], {"maxiter": 0}, "iteration limit", 1.0),
    ([[1, 0], [0, 0]], [1, 1], {}, "breakdown", 1.0),  # integer steps too
])
def test_cg_warns_when_it_stops_without_converging(matrix, b, kwargs, reason, residual):
    a = mvn.CsrMatrix(matrix)
    for solve in (lambda: mvn.cg_solve(a, b, **kwargs), lambda: a.solve(b, **kwargs),
                  lambda: a.to_csc().solve(b, **kwargs)):
        with pytest.warns(RuntimeWarning) as record:
            x = solve()
        assert len(record) == 1
        message = str(record[0].message)
        assert message.startswith("cg_solve") and "relative residual" in message
        if reason:
            assert reason in message
        if residual is not None:
            assert message.endswith(f"relative residual {residual:.3g}")
        assert x.shape == (2,)
    if kwargs.get("maxiter") == 0:
        assert x.tolist() == [0.0, 0.0]
    if reason == "breakdown":
        assert x.tolist() == [2, 2]


def test_cg_warning_can_be_made_an_error():
    a = mvn.CsrMatrix([[1.0, 0.0], [0.0, 0.0]])
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="^cg_solve"):
            mvn.cg_solve(a, [1.0, 1.0])


def test_cg_options():
    a = mvn.CsrMatrix(poisson(6).toarray())
    b = [1.0] * 36
    with no_warning():
        x = mvn.cg_solve(a, b)
        assert a.solve(b, rtol=1e-8, maxiter=1000).tolist() == x.tolist()
        loose = a.to_csc().solve(b, rtol=0.5)
        assert mvn.cg_solve(a, b, rtol=2.0).tolist() == [0.0] * 36  # met before any step
        assert mvn.cg_solve(a, [0.0] * 36, maxiter=0).tolist() == [0.0] * 36
    residual = np.asarray(poisson(6) @ np.asarray(loose) - 1.0)
    assert 1e-8 < np.linalg.norm(residual) < 0.5 * 6
    for call in (lambda: mvn.cg_solve(a, b, 1e-8), lambda: a.solve(b, 1e-8)):
        with pytest.raises(TypeError):
            call()  # the options are keyword-only


@pytest.mark.parametrize("kwargs, message", [
    ({"rtol": 0.0}, "cg_solve: rtol must be a positive finite number"),
    ({"rtol": -1e-8}, "cg_solve: rtol must be a positive finite number"),
    ({"rtol": math.nan}, "cg_solve: rtol must be a positive finite number"),
    ({"rtol": math.inf}, "cg_solve: rtol must be a positive finite number"),
    ({"maxiter": -1}, "cg_solve: maxiter must not be negative"),
])
def test_cg_option_errors(kwargs, message):
    a = mvn.CsrMatrix([[4.0, 1.0], [1.0, 3.0]])
    for solve in (mvn.cg_solve, lambda m, b, **kw: m.solve(b, **kw), lambda m, b, **kw: m.to_csc().solve(b, **kw)):
        with pytest.raises(ValueError) as info:
            solve(a, [1.0, 2.0], **kwargs)
        assert str(info.value) == message
    with pytest.raises(TypeError):
        mvn.cg_solve(a, [1.0, 2.0], maxiter=1.5)


@pytest.mark.parametrize("matrix, b, exc, message", [
    (mvn.CsrMatrix([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]), [1.0, 1.0], ValueError, "cg_solve requires square"),
    (mvn.CsrMatrix([[1.0, 0.0], [0.0, 1.0]]), [1.0, 1.0, 1.0], ValueError, "cg_solve: b size mismatch"),
    (mvn.CsrMatrix([[1.0, 0.0], [0.0, 1.0]]), [[1.0], [1.0]], ValueError, "cg_solve: b size mismatch"),
    (mvn.CsrMatrix([[1.0, 0.0], [0.0, 1.0]]), [True, False, True], TypeError, "cg_solve does not support bool arrays"),
    (mvn.CsrMatrix([[1.0, 0.0], [0.0, 1.0]]), [1, 2], TypeError, "cg_solve requires matching dtypes"),
    (mvn.CsrMatrix([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]), [1], TypeError, "cg_solve requires matching dtypes"),
    (mvn.CscMatrix([[1, 0], [0, 1]], mvn.f32), [1.0, 1.0], TypeError, "cg_solve requires matching dtypes"),
    (mvn.CsrMatrix([[1.0]]), None, TypeError, "expected a sequence, buffer, or morvane Array"),
])
def test_cg_errors(matrix, b, exc, message):
    with pytest.raises(exc) as info:
        matrix.solve(b)
    assert str(info.value) == message
    if isinstance(matrix, mvn.CsrMatrix):
        with pytest.raises(exc) as info:
            mvn.cg_solve(matrix, b)
        assert str(info.value) == message


def test_cg_solve_accepts_only_csr():
    with pytest.raises(TypeError):
        mvn.cg_solve(mvn.CscMatrix([[1.0]]), [1.0])
    with pytest.raises(TypeError):
        mvn.cg_solve([[1.0]], [1.0])


@pytest.mark.parametrize("dtype", [mvn.f64, mvn.f32])
def test_cg_poisson(dtype):
    ref = poisson(10)
    m = mvn.CsrMatrix(ref.toarray(), dtype)
    b = mvn.array([1.0] * 100, dtype=dtype)
    with warnings.catch_warnings():
        # f32 cannot reach a relative residual of 1e-8 and says so.
        warnings.simplefilter("ignore" if dtype is mvn.f32 else "error", RuntimeWarning)
        x = m.solve(b)
        assert mvn.CscMatrix(ref.toarray(), dtype).solve(b).tolist() == x.tolist()
    assert x.dtype is dtype
    residual = ref @ np.asarray(x, dtype=np.float64) - 1.0
    assert np.linalg.norm(residual) < (1e-7 if dtype is mvn.f64 else 1e-3)
    expected, _ = spla.cg(ref, np.ones(100), rtol=0.0, atol=1e-8, maxiter=1000)
    assert np.allclose(np.asarray(x), expected, atol=1e-6 if dtype is mvn.f64 else 1e-2)


def test_cg_integer_steps():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        x = mvn.cg_solve(mvn.CsrMatrix([[3, 1], [1, 2]], mvn.i32), mvn.array([5, 5], dtype=mvn.i32))
    assert x.dtype is mvn.i32  # integral steps
    huge = mvn.CsrMatrix([[1, 2**31 - 1], [2**31 - 1, -5]], mvn.i32)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert mvn.cg_solve(huge, mvn.array([2**31 - 1, -(2**31) + 1], dtype=mvn.i32)).shape == (2,)
