"""A short tour of Morvane: run it with `make demo`."""

import warnings

import morvane as mvn

print(f"morvane {mvn.__version__}")
print(mvn.__doc__)

print("\n-- element types")
for dt in (mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool):
    print(f"{dt!r:14} name={dt.name:5} code={hash(dt):2} itemsize={mvn.zeros(1, dtype=dt).itemsize}")

print("\n-- creation")
print("zeros((2, 3))         ", mvn.zeros((2, 3)))
print("ones(3, dtype=i32)    ", mvn.ones(3, dtype=mvn.i32))
print("full(2, True)         ", mvn.full(2, True))
print("arange(1, 10, 3)      ", mvn.arange(1, 10, 3))
print("arange(0.0, 1.0, 0.25)", mvn.arange(0.0, 1.0, 0.25))

print("\n-- from Python data")
print("array([[1, 2], [3, 4]])      ", mvn.array([[1, 2], [3, 4]]))
print("array([1, 2.5])              ", mvn.array([1, 2.5]))
print("array(bytes([1, 2, 200]))    ", mvn.array(bytes([1, 2, 200])))
print("array([2.0, 3.0], dtype=i32) ", mvn.array([2.0, 3.0], dtype=mvn.i32))

print("\n-- copy, astype, reshape")
a = mvn.arange(6)
print("arange(6).reshape((2, 3))", a.reshape((2, 3)))
print("... .reshape((2, 4)) pads ", a.reshape((2, 4)))
print("arange(-1.5, 2.0).astype(i64)", mvn.arange(-1.5, 2.0).astype(mvn.i64))
m = a.reshape((2, 3))
print("shape", m.shape, "strides", m.strides, "layout", m.layout, "len", len(m))

print("\n-- indexing (selections are copies)")
print("m[1, 2] =", m[1, 2], " m[:, ::2] =", m[:, ::2], " m[::-1] =", m[::-1])
m[0, 1] = 10
print("after m[0, 1] = 10:", m, " list(m) =", list(m))

print("\n-- buffer export (no copy)")
view = memoryview(m)
view[0, 0] = 100
print("after writing 100 through a memoryview:", m)

print("\n-- factorisations")
A = mvn.array([[4.0, 2.0], [2.0, 3.0]])
L, U, perm = mvn.lu(A)
print("lu(A): L =", L, " U =", U, " perm =", perm)
print("solve(A, [2, 1]) =", mvn.solve(A, mvn.array([2.0, 1.0])), " det(A) =", mvn.det(A))
print("inv(A) =", mvn.inv(A), " rank(A) =", mvn.rank(A))
print("cholesky(A) =", mvn.cholesky(A))
Q, R = mvn.qr(mvn.array([[3.0, 1.0], [4.0, 2.0], [0.0, 2.0]]))
print("qr: R =", R)
values, vectors = mvn.eig(A)
print("eig(A): values =", values)
print("exact integers: det([[1, 2], [3, 4]]) =", mvn.det(mvn.array([[1, 2], [3, 4]])),
      " solve([[2, 1], [1, 3]], [3, 5]) =", mvn.solve(mvn.array([[2, 1], [1, 3]]), mvn.array([3, 5])))

print("\n-- right answers at every scale")
cov = mvn.array([[2e-10, 1e-10], [1e-10, 2e-10]])
print("eig of a covariance near 1e-10: values =", mvn.eig(cov)[0])
print("svd of data near 1e-6: S =", mvn.svd(mvn.array([[1e-6, 2e-6], [3e-6, 4e-6], [5e-6, 7e-6]]))[1])
print("f32 sums accumulate in double: array([16777216, 1, 1], dtype=f32).sum() =",
      mvn.array([16777216, 1, 1], dtype=mvn.f32).sum())
print("exact integer det([[10**10, 1], [1, 10**10]]) =", mvn.det(mvn.array([[10**10, 1], [1, 10**10]])))
K = mvn.CsrMatrix([[4.0, 1.0], [1.0, 3.0]])
print("cg_solve(K, [1e-9, 2e-9]) =", mvn.cg_solve(K, [1e-9, 2e-9]))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    mvn.cg_solve(mvn.CsrMatrix([[1.0, 0.0], [0.0, 0.0]]), [1.0, 1.0])
print("a singular system still returns its iterate, with a warning:", caught[0].message)
print("one-element arrays convert: int(array([842084657], dtype=i32)) =",
      int(mvn.array([842084657], dtype=mvn.i32)), " float(array([[2.5]])) =", float(mvn.array([[2.5]])))
