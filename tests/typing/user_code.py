"""Typical user code, checked by mypy --strict and pyright against the stubs
the build generates (tests/python/test_typing.py runs both)."""

from typing import assert_type

import numpy as np

import morvane as mvn

# creation
a = mvn.array([[1.0, 2.0], [3.0, 4.0]])
b = mvn.array([[5.0, 6.0], [7.0, 8.0]], dtype=mvn.f64)
v = mvn.array([1.0, 2.0])
assert_type(a, mvn.Array)
assert_type(mvn.zeros((2, 3)), mvn.Array)
assert_type(mvn.ones(3, dtype=mvn.i32), mvn.Array)
assert_type(mvn.empty([2, 2]), mvn.Array)
assert_type(mvn.full(4, 1.5), mvn.Array)
assert_type(mvn.arange(0.0, 1.0, 0.25), mvn.Array)
assert_type(mvn.asarray(a), mvn.Array)
assert_type(mvn.array([1, 2], dtype="i64"), mvn.Array)
assert_type(mvn.array([True, False], dtype=mvn.bool_), mvn.Array)
assert_type(mvn.bool_, mvn.DType)
assert_type(mvn.f32, mvn.DType)
assert_type(mvn.__version__, str)

# properties
assert_type(a.shape, tuple[int, ...])
assert_type(a.dtype, mvn.DType)
assert_type(a.ndim, int)
assert_type(a.dtype.name, str)
assert_type(a.dtype == mvn.f64, bool)
assert_type(a.T, mvn.Array)

# arithmetic
assert_type(a + b, mvn.Array)
assert_type(a - 1, mvn.Array)
assert_type(2.0 * a, mvn.Array)
assert_type(1 - a, mvn.Array)
assert_type(a / b, mvn.Array)
assert_type(-a, mvn.Array)
assert_type(a == b, mvn.Array)
assert_type(a @ b, mvn.Array)

# reductions
total: float = a.sum()
assert_type(a.sum(axis=0), mvn.Array)
assert_type(a.mean(), float)
assert_type(a.max(1), mvn.Array)
assert_type(mvn.norm(v), float)
assert_type(mvn.dot(v, v), int | float)

# indexing and conversion
first = a[0, 0]
row = a[0]
assert_type(a[0:1], mvn.Array)
a[1, 1] = 9.0
assert_type(a.reshape((4,)), mvn.Array)
assert_type(a.astype(mvn.f32), mvn.Array)
assert_type(float(a[0, 0]), float)
assert_type(len(a), int)
for item in v:
    print(item)

# products and factorisations
assert_type(mvn.matmul(a, b), mvn.Array)
assert_type(mvn.matvec(a, v), mvn.Array)
assert_type(mvn.solve(a, v), mvn.Array)
L, U, perm = mvn.lu(a)
assert_type(L, mvn.Array)
assert_type(perm, mvn.Array)
Q, R = mvn.qr(a)
assert_type(R, mvn.Array)
values, vectors = mvn.eig(a)
assert_type(values, mvn.Array)
Us, S, Vt = mvn.svd(a)
assert_type(S, mvn.Array)
assert_type(mvn.det(a), int | float)
assert_type(mvn.rank(a), int)
assert_type(mvn.inv(a), mvn.Array)
assert_type(mvn.cholesky(mvn.array([[4.0, 1.0], [1.0, 3.0]])), mvn.Array)

# sparse
A = mvn.CsrMatrix(mvn.array([[4.0, 1.0], [1.0, 3.0]]))
C = mvn.CscMatrix.from_coo(2, 2, [0, 1], [0, 1], [1.0, 2.0])
assert_type(A.shape, tuple[int, int])
assert_type(A.T, mvn.CscMatrix)
assert_type(A @ v, mvn.Array)
assert_type(A @ C, mvn.CsrMatrix)
assert_type(a @ A, mvn.Array)
assert_type(mvn.cg_solve(A, v, rtol=1e-10), mvn.Array)
assert_type(A.solve(v), mvn.Array)
assert_type(A.row_ptr, mvn.Array)
assert_type(C.to_csr(), mvn.CsrMatrix)

# NumPy interchange
n = np.arange(4.0)
assert_type(mvn.array(n), mvn.Array)
assert_type(mvn.from_dlpack(n), mvn.Array)
assert_type(mvn.array(memoryview(b"\x01\x02")), mvn.Array)
back = np.asarray(a)
m = memoryview(a)
assert_type(a.__dlpack_device__(), tuple[int, int])
mvn.set_num_threads(2)
assert_type(mvn.get_num_threads(), int)
