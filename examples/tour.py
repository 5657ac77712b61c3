"""A tour of Morvane in eight steps: run it with `make demo`, or once that has built the
package into .venv, with `.venv/bin/python examples/tour.py`. Each step prints what it
computed; where Morvane deliberately differs from NumPy, the step says so."""

import os
import time
import warnings

import morvane as mvn


def step(number, title):
    print(f"\n{number}. {title}\n" + "-" * (len(title) + 3))


def note(text):
    print(f"   note: {text}")


def best_time(fn, repeats=3):
    """The fastest of a few calls, in seconds: the machine may be busy with other work."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def cpu_ticks():
    """(busy, all) clock ticks of the cores this process may run on so far; None where
    /proc/stat is not there to tell."""
    mine = {f"cpu{i}" for i in os.sched_getaffinity(0)}
    busy = total = 0
    try:
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name in mine:
                    # user nice system idle iowait irq softirq steal: all but idle and iowait are busy,
                    # steal (a hypervisor's other guests) included.
                    ticks = [int(v) for v in fields[:8]]
                    total += sum(ticks)
                    busy += sum(ticks) - ticks[3] - ticks[4]
    except OSError:
        return None
    return busy, total


def other_work(since_ticks, since_cpu):
    """How many cores other processes kept busy, on average, since the readings given."""
    now = cpu_ticks()
    if since_ticks is None or now is None or now[1] == since_ticks[1]:
        return 0.0
    hz = os.sysconf("SC_CLK_TCK")
    cores = len(os.sched_getaffinity(0))
    others = (now[0] - since_ticks[0]) / hz - (time.process_time() - since_cpu)
    return max(0.0, cores * others / ((now[1] - since_ticks[1]) / hz))


def rounded(a, digits=4):
    """An array's values rounded for printing, as nested lists."""
    def walk(x):
        return [walk(v) for v in x] if isinstance(x, list) else round(x, digits) + 0.0
    return walk(a.tolist())


print(f"Morvane {mvn.__version__}: dense N-d arrays, linear algebra and sparse matrices in C++, "
      f"running on {mvn.instruction_set()} kernels with {mvn.get_num_threads()} threads.")

# ---------------------------------------------------------------------------------------------
step(1, "Creating arrays and choosing a dtype")
print("mvn.array([[1, 2], [3, 4]])   ->", mvn.array([[1, 2], [3, 4]]))
print("mvn.array([1, 2.5])           ->", mvn.array([1, 2.5]))
print("mvn.zeros((2, 3), dtype=mvn.f32) ->", mvn.zeros((2, 3), dtype=mvn.f32))
print("mvn.full(3, True)             ->", mvn.full(3, True))
print("mvn.arange(0.0, 1.0, 0.25)    ->", mvn.arange(0.0, 1.0, 0.25))
print("five dtypes:", ", ".join(f"{dt.name} ({mvn.zeros(1, dtype=dt).itemsize} B)"
                                for dt in (mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool)))
m = mvn.arange(6).reshape((2, 3))
print("m = mvn.arange(6).reshape((2, 3)) ->", m, " shape", m.shape, " strides", m.strides)
note("strides count elements, not bytes (memoryview(m).strides gives the bytes: "
     f"{memoryview(m).strides}).")
print("m.reshape((2, 4))             ->", m.reshape((2, 4)))
note("a reshape to another size pads with zeros or drops the tail, where NumPy raises.")
print("m[:, ::2]                     ->", m[:, ::2], "  list(m) ->", list(m))
note("a selection is a copy, and iteration is flat (every element, row by row).")

# ---------------------------------------------------------------------------------------------
step(2, "Arithmetic and broadcasting")
a = mvn.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
print("a + mvn.array([10.0, 20.0, 30.0]) ->", a + mvn.array([10.0, 20.0, 30.0]))
print("column (3, 1) * row (1, 4)    ->", mvn.arange(1, 4).reshape((3, 1)) * mvn.arange(1, 5).reshape((1, 4)))
print("a == a.T.T                    ->", a == a.T.T)
print("mvn.array([1, 2]) / mvn.array([0, 4]) ->", mvn.array([1, 2]) / mvn.array([0, 4]))
third = mvn.full(2, 1.0, dtype=mvn.f32) * 0.1
print("f32 array * 0.1               ->", third)
note("an f32 array with a Python float gives f64, so the float keeps all its digits "
     "(NumPy keeps f32); multiply by an f32 array to stay in f32.")

# ---------------------------------------------------------------------------------------------
step(3, "Reductions")
print("a.sum() =", a.sum(), "  a.sum(0) =", a.sum(0), "  a.mean(1) =", a.mean(1))
print("a.max() =", a.max(), "  a.min(1) =", a.min(1))
big = mvn.full(10_000_000, 0.1, dtype=mvn.f32)
print("sum of ten million f32 values 0.1 =", big.sum())
note("f32 sums accumulate in double, so a long sum does not drift; the whole-array "
     "result is a Python scalar (there are no 0-d arrays).")

# ---------------------------------------------------------------------------------------------
step(4, f"Matrix products on the {mvn.instruction_set()} kernels")
n = 768
A = mvn.arange(float(n * n)).reshape((n, n)) / float(n * n)
B = A.T
threads = mvn.get_num_threads()
one_thread_result = None
ticks, cpu = cpu_ticks(), time.process_time()
for count in sorted({1, threads}):
    mvn.set_num_threads(count)
    seconds = best_time(lambda: A @ B)
    print(f"   {n}x{n} @ {n}x{n}, f64, {count} thread{'s' if count > 1 else ''}: "
          f"{seconds * 1e3:7.1f} ms  ({2 * n ** 3 / seconds / 1e9:6.1f} GFLOP/s)")
    product = A @ B
    if one_thread_result is None:
        one_thread_result = bytes(memoryview(product))
mvn.set_num_threads(threads)
busy = other_work(ticks, cpu)
cores = len(os.sched_getaffinity(0))
if busy > 0.25 * cores:
    print(f"   (busy machine: other work kept about {busy:.1f} of its {cores} cores occupied meanwhile; "
          "on a quiet one these run faster, with more threads most of all)")
print("   the results are bit for bit the same for any thread count:",
      bytes(memoryview(A @ B)) == one_thread_result)
print("mvn.matvec(a, mvn.ones(3))    ->", mvn.matvec(a, mvn.ones(3)))

# ---------------------------------------------------------------------------------------------
step(5, "Solving a linear system")
K = mvn.array([[4.0, -2.0, 1.0], [-2.0, 4.0, -2.0], [1.0, -2.0, 4.0]])
rhs = mvn.array([11.0, -16.0, 17.0])
x = mvn.solve(K, rhs)
print("solve(K, b) =", rounded(x), "  residual |K x - b| =", f"{mvn.norm(mvn.matvec(K, x) - rhs):.1e}")
print("det(K) =", mvn.det(K), "  rank(K) =", mvn.rank(K))
print("solve on integers: solve([[2, 1], [1, 3]], [3, 5]) =",
      mvn.solve(mvn.array([[2, 1], [1, 3]]), mvn.array([3, 5])))
note("integer systems are solved exactly and each entry truncated toward zero "
     "(the exact answer is [0.8, 1.4]); NumPy would answer in floats. Use f64 for fractions:",)
print("   ", mvn.solve(mvn.array([[2.0, 1.0], [1.0, 3.0]]), mvn.array([3.0, 5.0])))
try:
    mvn.solve(mvn.array([[1.0, 2.0], [2.0, 4.0]]), mvn.array([1.0, 2.0]))
except RuntimeError as error:
    print("a singular matrix raises RuntimeError:", error)
note("NumPy raises LinAlgError there; Morvane's numerical failures are RuntimeErrors.")

# ---------------------------------------------------------------------------------------------
step(6, "Eigenvalues and singular values of a small data set")
# Eight days of a market stall: temperature (deg C), ice creams sold, umbrellas sold.
days = mvn.array([[14.0, 120.0, 9.0], [16.0, 150.0, 7.0], [19.0, 200.0, 6.0], [22.0, 260.0, 3.0],
                  [25.0, 310.0, 2.0], [18.0, 180.0, 8.0], [27.0, 340.0, 1.0], [12.0, 95.0, 12.0]])
samples = days.shape[0]
centred = days - days.mean(0)
spread = [(v / (samples - 1)) ** 0.5 for v in mvn.diagonal(centred.T @ centred).tolist()]
standardised = centred / mvn.array(spread)  # each column: mean 0, standard deviation 1
correlation = (standardised.T @ standardised) / float(samples - 1)
print("correlation matrix:", rounded(correlation, 3))
values, vectors = mvn.eig(correlation)
order = sorted(range(3), key=lambda i: -values.tolist()[i])
print("its eigenvalues, largest first:", [round(values.tolist()[i], 4) for i in order])
leading = [round(vectors.tolist()[r][order[0]], 3) for r in range(3)]
print("first principal direction:", leading,
      f"carries {100 * values.tolist()[order[0]] / values.sum():.1f}% of the variance")
U, S, Vt = mvn.svd(standardised)
print("the same from svd (singular values squared over n-1):",
      sorted((round(s * s / (samples - 1), 4) for s in S.tolist()), reverse=True))
note("eig takes the matrix as symmetric and reads one triangle; eigenvalues are not sorted "
     "(NumPy's eigh sorts them ascending).")

# ---------------------------------------------------------------------------------------------
step(7, "A sparse Poisson problem solved by conjugate gradients")
grid = 60  # unknowns on a grid x grid interior of the unit square
h = 1.0 / (grid + 1)
rows, cols, entries = [], [], []
for i in range(grid):
    for j in range(grid):
        k = i * grid + j
        rows.append(k), cols.append(k), entries.append(4.0 / h ** 2)
        for di, dj in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            if 0 <= i + di < grid and 0 <= j + dj < grid:
                rows.append(k), cols.append(k + di * grid + dj), entries.append(-1.0 / h ** 2)
laplacian = mvn.CsrMatrix.from_coo(grid * grid, grid * grid, rows, cols, entries)
# u = x(1-x) y(1-y) is exact for the five-point stencil when f = 2 (x(1-x) + y(1-y)).
points = [((i + 1) * h, (j + 1) * h) for i in range(grid) for j in range(grid)]
f = mvn.array([2 * (px * (1 - px) + py * (1 - py)) for px, py in points])
exact = mvn.array([px * (1 - px) * py * (1 - py) for px, py in points])
start = time.perf_counter()
u = mvn.cg_solve(laplacian, f)
seconds = time.perf_counter() - start
print(f"{laplacian.rows} unknowns, {laplacian.nnz} nonzeros: solved in {seconds * 1e3:.1f} ms, "
      f"largest error {mvn.norm(u - exact, 0):.1e}")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    mvn.cg_solve(laplacian, f, maxiter=10)
print("stopped after 10 iterations:", caught[0].category.__name__, "-", caught[0].message)
note("cg_solve's defaults are rtol=1e-8 and maxiter=1000 (SciPy's cg: 1e-5 and 10n); an "
     "unconverged run still returns its last iterate, with that warning.")

# ---------------------------------------------------------------------------------------------
step(8, "NumPy reads Morvane's memory without a copy")
try:
    import numpy as np
except ImportError:
    np = None
shared = mvn.arange(6.0).reshape((2, 3))
if np is None:
    view = memoryview(shared)
    view[0, 0] = 100.0
    print("NumPy is not installed (pip install numpy); through the same buffer protocol, "
          "memoryview(shared)[0, 0] = 100 ->", shared)
else:
    view = np.asarray(shared)
    view[0, 0] = 100.0
    print("view = np.asarray(shared); view[0, 0] = 100 ->", shared)
    print("   NumPy sees", view.dtype, view.shape, "strides", view.strides, "writeable", view.flags.writeable)
    np.from_dlpack(shared)[1, 2] = -1.0
    print("np.from_dlpack(shared)[1, 2] = -1 ->", shared)
    back = mvn.array(view * 2)
    print("mvn.array(view * 2)           ->", back)
    note("importing into Morvane copies (the new array owns its memory), as does "
         "mvn.from_dlpack; exporting through np.asarray or np.from_dlpack shares it.")
print("\nDone. More in the docs (make docs) and the README.")
