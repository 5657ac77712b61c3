"""Threads: long calls let other Python threads run, calls made from several
threads at once agree with calls made one at a time, and the thread setting."""

import pickle
import random
import sys
import threading
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest

import morvane as mvn


@pytest.fixture(autouse=True)
def restore_num_threads():
    saved = mvn.get_num_threads()
    yield
    mvn.set_num_threads(saved)


# ---- inputs (built per test: no Morvane object outlives its test) -----------------------------

def uniform(shape, seed, dtype=mvn.f64):
    """An array of uniform values in [-1, 1), the same for the same seed."""
    rng = random.Random(seed)
    count = 1
    for extent in shape:
        count *= extent
    return mvn.array([rng.uniform(-1.0, 1.0) for _ in range(count)], dtype).reshape(shape)


def well_conditioned(n, seed):
    """Uniform entries plus n on the diagonal: comfortably invertible."""
    return uniform((n, n), seed) + mvn.diag(mvn.full((n,), float(n)))


def symmetric(n, seed):
    a = uniform((n, n), seed)
    return a + a.T


def poisson(k, cls=mvn.CsrMatrix):
    """The 2-D five-point Laplacian on a k x k grid (symmetric positive definite)."""
    rows, cols, values = [], [], []
    for i in range(k):
        for j in range(k):
            p = i * k + j
            rows.append(p)
            cols.append(p)
            values.append(4.0)
            for q, inside in ((p - k, i > 0), (p + k, i < k - 1), (p - 1, j > 0), (p + 1, j < k - 1)):
                if inside:
                    rows.append(p)
                    cols.append(q)
                    values.append(-1.0)
    return cls.from_coo(k * k, k * k, rows, cols, mvn.array(values))


def bits(x):
    """A value in a form that compares equal only when every bit does."""
    if isinstance(x, tuple):
        return tuple(bits(v) for v in x)
    if isinstance(x, mvn.Array):
        return x.dtype.name, x.shape, bytes(memoryview(x))
    if isinstance(x, float):
        return x.hex()
    return x


# ---- other threads run during a long call -----------------------------------------------------

def iterations_during(call):
    """Runs call() on this thread while another thread counts loop iterations;
    returns the result and how many iterations the other thread made while
    the call was running. The counter starts only once the call is under way
    and stops before the calling thread runs any other Python code, so a call
    that keeps the interpreter lock leaves it at zero."""
    state = {"in_call": False, "stop": False, "during": 0}
    go = threading.Event()

    def count():
        go.wait()
        while not state["stop"]:
            if state["in_call"]:
                state["during"] += 1

    worker = threading.Thread(target=count)
    worker.start()
    try:
        state["in_call"] = True
        go.set()
        result = call()
        state["in_call"] = False
    finally:
        state["in_call"] = False
        state["stop"] = True
        go.set()
        worker.join()
    return result, state["during"]


# The long calls' work does not depend on the values: their inputs are cheap to build.

def long_matmul():
    a = (mvn.arange(0, 1200 * 1200) * (1.0 / 1200**2)).reshape((1200, 1200))
    return lambda: a @ a


def long_solve():
    a = mvn.ones((1200, 1200)) + mvn.diag(mvn.full((1200,), 1200.0))
    return lambda: mvn.solve(a, mvn.ones((1200,)))


def long_eig():
    a = symmetric(250, 4)
    return lambda: mvn.eig(a)


def long_cg():
    a, b = poisson(200), mvn.ones((200 * 200,))
    return lambda: mvn.cg_solve(a, b)


def long_sum():
    a = mvn.ones((50_000_000,), mvn.f32)
    return a.sum


@pytest.mark.parametrize("make_call", [long_matmul, long_solve, long_eig, long_cg, long_sum])
def test_other_threads_run_during_a_long_call(make_call):
    result, during = iterations_during(make_call())
    assert result is not None
    assert during >= 10_000


# Copies, conversions and elementwise operations: cheap per element, so only
# arrays of millions of elements keep the call busy for some milliseconds.
N = 4_000_000


def dense_ones():
    return mvn.ones((2000, 2000))


LONG_COPIES = {
    "a + b": lambda: (lambda a, b: lambda: a + b)(mvn.ones((N,)), mvn.ones((N,))),
    "a * 2.0": lambda: (lambda a: lambda: a * 2.0)(mvn.ones((N,))),
    "a == b": lambda: (lambda a, b: lambda: a == b)(mvn.ones((N,)), mvn.ones((N,), mvn.i64)),
    "-a": lambda: (lambda a: lambda: -a)(mvn.ones((N,), mvn.f32)),
    "broadcast column + row": lambda: (lambda a, b: lambda: a + b)(mvn.ones((2000, 1)), mvn.ones((1, 2000))),
    "astype": lambda: (lambda a: lambda: a.astype(mvn.f32))(mvn.ones((N,))),
    "copy": lambda: mvn.ones((N,)).copy,
    "reshape": lambda: (lambda a: lambda: a.reshape((2000, 2000)))(mvn.ones((N,))),
    "array(Array)": lambda: (lambda a: lambda: mvn.array(a))(mvn.ones((N,))),
    "array(Array, dtype)": lambda: (lambda a: lambda: mvn.array(a, mvn.i32))(mvn.ones((N,))),
    "array(buffer)": lambda: (lambda m: lambda: mvn.array(m))(memoryview(bytearray(8 * N)).cast("d")),
    "array(strided buffer)": lambda: (lambda m: lambda: mvn.array(m[::2]))(memoryview(bytearray(16 * N)).cast("d")),
    "from_dlpack": lambda: (lambda a: lambda: mvn.from_dlpack(a))(mvn.ones((N,))),
    "pickle.dumps": lambda: (lambda a: lambda: pickle.dumps(a, protocol=4))(mvn.ones((N,))),
    "pickle.loads": lambda: (lambda data: lambda: pickle.loads(data))(pickle.dumps(mvn.ones((N,)), protocol=4)),
    "CsrMatrix(dense)": lambda: (lambda d: lambda: mvn.CsrMatrix(d))(dense_ones()),
    "to_csc": lambda: mvn.CsrMatrix(dense_ones()).to_csc,
    "to_csr": lambda: mvn.CscMatrix(dense_ones()).to_csr,
    "to_dense": lambda: mvn.CsrMatrix(dense_ones()).to_dense,
    "transpose": lambda: (lambda m: lambda: m.T)(mvn.CscMatrix(dense_ones())),
    "sparse pickle.loads": lambda: (lambda data: lambda: pickle.loads(data))(pickle.dumps(mvn.CsrMatrix(dense_ones()))),
}


@pytest.mark.parametrize("name", LONG_COPIES)
def test_other_threads_run_during_a_long_copy(name):
    result, during = iterations_during(LONG_COPIES[name]())
    assert result is not None
    assert during >= 10_000


def test_short_calls_keep_the_lock():
    # A check of the counter itself: it stays at zero for a call that keeps
    # the lock, once the interpreter no longer hands the lock over on its own.
    a = mvn.ones((8, 8))
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        result, during = iterations_during(lambda: a @ a)
    finally:
        sys.setswitchinterval(interval)
    assert result.shape == (8, 8)
    assert during == 0


# ---- calls from several threads at once -------------------------------------------------------

def tall(seed):
    return uniform((300, 200), seed)


# name -> builds the inputs once and returns the call to repeat
OPERATIONS = {
    "sum f64": lambda: uniform((300_007,), 10).sum,
    "min f32": lambda: uniform((300_007,), 11, mvn.f32).min,
    "max i64": lambda: (uniform((300_007,), 12) * 1e9).astype(mvn.i64).max,
    "mean f64": lambda: uniform((300_007,), 13).mean,
    "sum axis": lambda: (lambda a: lambda: a.sum(axis=1))(uniform((600, 500), 14)),
    "matmul": lambda: (lambda a, b: lambda: a @ b)(uniform((320, 300), 15), uniform((300, 310), 16)),
    "matmul f32 batched": lambda: (lambda a, b: lambda: mvn.matmul(a, b))(
        uniform((16, 90, 80), 17, mvn.f32), uniform((80, 100), 18, mvn.f32)),
    "matvec": lambda: (lambda a, x: lambda: mvn.matvec(a, x))(uniform((1100, 600), 19), uniform((600,), 20)),
    "dot": lambda: (lambda a, b: lambda: mvn.dot(a, b))(uniform((400_000,), 21), uniform((400_000,), 22)),
    "norm": lambda: (lambda a: lambda: mvn.norm(a))(uniform((400_000,), 23)),
    "solve": lambda: (lambda a, b: lambda: mvn.solve(a, b))(well_conditioned(200, 24), uniform((200, 3), 25)),
    "inv": lambda: (lambda a: lambda: mvn.inv(a))(well_conditioned(160, 26)),
    "det": lambda: (lambda a: lambda: mvn.det(a))(well_conditioned(200, 27)),
    "rank": lambda: (lambda a: lambda: mvn.rank(a))(tall(28) @ tall(38).T),
    "lu": lambda: (lambda a: lambda: mvn.lu(a))(well_conditioned(200, 29)),
    "qr": lambda: (lambda a: lambda: mvn.qr(a))(tall(30)),
    "cholesky": lambda: (lambda a: lambda: mvn.cholesky(a))(well_conditioned(200, 31) @ well_conditioned(200, 31).T),
    "eig": lambda: (lambda a: lambda: mvn.eig(a))(symmetric(60, 32)),
    "svd": lambda: (lambda a: lambda: mvn.svd(a))(uniform((70, 50), 33)),
    "csr @ vector": lambda: (lambda a, x: lambda: a @ x)(poisson(120), uniform((120 * 120,), 34)),
    "csc @ dense": lambda: (lambda a, x: lambda: a @ x)(poisson(60, mvn.CscMatrix), uniform((60 * 60, 40), 35)),
    "dense @ csr": lambda: (lambda x, a: lambda: x @ a)(uniform((40, 60 * 60), 36), poisson(60)),
    "cg_solve": lambda: (lambda a, b: lambda: mvn.cg_solve(a, b))(poisson(80), uniform((80 * 80,), 37)),
    "a / b": lambda: (lambda a, b: lambda: a / b)(uniform((300_007,), 60), uniform((300_007,), 61)),
    "astype i64": lambda: (lambda a: lambda: a.astype(mvn.i64))(uniform((300_007,), 62) * 1e9),
    "array(buffer)": lambda: (lambda m: lambda: mvn.array(m, mvn.f32))(memoryview(uniform((300_007,), 63))),
    "pickle round trip": lambda: (lambda a: lambda: pickle.loads(pickle.dumps(a, protocol=4)))(
        uniform((600, 500), 64).T),
    "to_csc": lambda: (lambda m: lambda: m.to_csc().to_dense())(poisson(120)),
}


def run_together(calls, threads=4, rounds=8):
    """Runs every call `rounds` times on `threads` threads at once; the results in call order."""
    with ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(lambda call: call(), [call for call in calls for _ in range(rounds)]))


@pytest.mark.parametrize("name", OPERATIONS)
def test_calls_at_once_equal_calls_one_at_a_time(name):
    call = OPERATIONS[name]()
    alone = bits(call())
    together = run_together([call])
    assert all(bits(r) == alone for r in together)


def test_different_operations_at_once():
    calls = [OPERATIONS[name]() for name in ("sum f64", "matmul", "solve", "cg_solve", "csr @ vector", "eig")]
    alone = [bits(call()) for call in calls]
    together = run_together(calls, threads=6, rounds=2)
    assert [bits(r) for r in together] == [a for a in alone for _ in range(2)]


# ---- errors raised while the lock is released -------------------------------------------------

def test_errors_from_released_calls_reach_python():
    with pytest.raises(RuntimeError, match="^solve: singular matrix$"):
        mvn.solve(mvn.zeros((400, 400)), mvn.ones((400,)))
    with pytest.raises(ValueError, match="^matmul inner dims mismatch$"):
        mvn.ones((600, 600)) @ mvn.ones((500, 600))
    with pytest.raises(RuntimeError, match="^solve: singular matrix$"):
        run_together([lambda: mvn.solve(mvn.zeros((300, 300)), mvn.ones((300,)))], threads=2, rounds=1)


def non_integral_buffer():
    values = mvn.ones((N,))
    values[N - 1] = 0.5
    return memoryview(values)


def decreasing_pointers():
    rows = N // 2
    ptr = mvn.ones((rows + 1,), mvn.i64)
    ptr[0] = 0
    ptr[rows] = 0
    return rows, 1, "f64", memoryview(ptr), memoryview(mvn.zeros((1,), mvn.i64)), memoryview(mvn.zeros((1,)))


@pytest.mark.parametrize("call, exc, message", [
    (lambda: mvn.ones((N,)) + mvn.ones((N - 1,)), ValueError, "^broadcast: incompatible shapes$"),
    (lambda: mvn.array(non_integral_buffer(), mvn.i64), TypeError,
     "^cannot convert non-integral float to integer dtype$"),
    (lambda: mvn._rebuild_csr(*decreasing_pointers()), ValueError, "row_ptr must not decrease"),
])
def test_errors_from_released_copies_reach_python(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


def test_cg_warning_comes_after_a_released_solve():
    a, b = poisson(120), mvn.ones((120 * 120,))
    with pytest.warns(RuntimeWarning, match="iteration limit"):
        x = mvn.cg_solve(a, b, maxiter=2)
    assert x.shape == (120 * 120,)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning, match="iteration limit"):
            mvn.cg_solve(a, b, maxiter=2)


# ---- the thread setting -----------------------------------------------------------------------

SETTING_CASES = {
    "sum f32": lambda: uniform((300_007,), 40, mvn.f32).sum,
    "sum f64": lambda: uniform((300_007,), 41).sum,
    "sum i64": lambda: (uniform((300_007,), 42) * 1e12).astype(mvn.i64).sum,
    "mean f32": lambda: uniform((300_007,), 43, mvn.f32).mean,
    "mean f64": lambda: uniform((300_007,), 44).mean,
    "mean i64": lambda: (uniform((300_007,), 45) * 1e12).astype(mvn.i64).mean,
    "min f32": lambda: uniform((300_007,), 46, mvn.f32).min,
    "min f64": lambda: uniform((300_007,), 47).min,
    "min i64": lambda: (uniform((300_007,), 48) * 1e12).astype(mvn.i64).min,
    "max f32": lambda: uniform((300_007,), 49, mvn.f32).max,
    "max f64": lambda: uniform((300_007,), 50).max,
    "max i64": lambda: (uniform((300_007,), 51) * 1e12).astype(mvn.i64).max,
    "matmul": OPERATIONS["matmul"],
    "matmul f32 batched": OPERATIONS["matmul f32 batched"],
    "matvec": OPERATIONS["matvec"],
    "solve": lambda: (lambda a, b: lambda: mvn.solve(a, b))(well_conditioned(400, 52), uniform((400,), 53)),
    "solve f32 many": lambda: (lambda a, b: lambda: mvn.solve(a, b))(well_conditioned(400, 54).astype(mvn.f32),
                                                                      uniform((400, 150), 55, mvn.f32)),
    "inv": lambda: (lambda a: lambda: mvn.inv(a))(well_conditioned(400, 56)),
    "cholesky": lambda: (lambda a: lambda: mvn.cholesky(a))(well_conditioned(400, 57) @ well_conditioned(400, 57).T),
    "cg_solve": OPERATIONS["cg_solve"],
}


@pytest.mark.parametrize("name", SETTING_CASES)
def test_results_do_not_depend_on_the_setting(name):
    call = SETTING_CASES[name]()
    default = bits(call())
    for n in (1, 2, 3, 1000):
        mvn.set_num_threads(n)
        assert bits(call()) == default, n


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("n", [1, 2, 3, 64, Index(5)])
def test_set_get_round_trip(n):
    mvn.set_num_threads(n)
    assert mvn.get_num_threads() == int(n.__index__() if isinstance(n, Index) else n)


@pytest.mark.parametrize("n, exc, message", [
    (0, ValueError, "^set_num_threads: n must be at least 1$"),
    (-3, ValueError, "^set_num_threads: n must be at least 1$"),
    (-(2**70), ValueError, "^set_num_threads: n must be at least 1$"),
    (Index(0), ValueError, "^set_num_threads: n must be at least 1$"),
    (2**70, OverflowError, "^set_num_threads: n is too large$"),
    (2.0, TypeError, "^set_num_threads: n must be an int$"),
    ("2", TypeError, "^set_num_threads: n must be an int$"),
    (None, TypeError, "^set_num_threads: n must be an int$"),
])
def test_set_num_threads_errors(n, exc, message):
    mvn.set_num_threads(4)
    with pytest.raises(exc, match=message):
        mvn.set_num_threads(n)
    assert mvn.get_num_threads() == 4


def test_default_is_the_hardware_concurrency_and_forked_children_keep_the_setting(run_isolated):
    proc = run_isolated("""
        import os, warnings
        import morvane as mvn
        assert mvn.get_num_threads() == (os.cpu_count() or 2), mvn.get_num_threads()
        a = mvn.ones((300_000,))
        assert a.sum() == 300000.0  # the pool now exists
        mvn.set_num_threads(1)
        warnings.simplefilter("ignore", DeprecationWarning)  # fork() of a process with threads
        pid = os.fork()
        if pid == 0:
            ok = mvn.get_num_threads() == 1 and a.sum() == 300000.0 and (a @ a) == 300000.0
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        print("ok")
    """)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "ok"


# ---- the instruction set -----------------------------------------------------------------------

def test_instruction_set_names_what_the_processor_offers():
    """Linux saves the AVX and AVX-512 register state wherever the processor has it, so the
    processor's flags decide; anything but x86-64 runs the portable kernels."""
    import platform
    flags = set()
    if platform.machine() in ("x86_64", "AMD64"):
        with open("/proc/cpuinfo") as info:
            flags = next((set(line.split(":", 1)[1].split()) for line in info if line.startswith("flags")), set())
    expected = ("AVX-512" if "avx512f" in flags else "AVX2") if {"avx", "avx2", "fma"} <= flags else "portable"
    assert mvn.instruction_set() == expected
