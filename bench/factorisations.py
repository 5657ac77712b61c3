"""Times the dense factorisations against NumPy in one process, interleaved,
and prints the best time of each and the ratio (below 1: Morvane is faster).

    .venv/bin/python bench/factorisations.py [--filter NAME] [--repeat N]
"""

import argparse
import time

import numpy as np

import morvane as mvn


def spd(rng, n):
    g = rng.standard_normal((n, n))
    return g @ g.T + n * np.eye(n)


def symmetric(rng, n):
    g = rng.standard_normal((n, n))
    return (g + g.T) / 2


def cases(rng):
    a500 = rng.standard_normal((500, 500))
    b500 = rng.standard_normal(500)
    a300 = rng.standard_normal((300, 300))
    s500 = spd(rng, 500)
    t = rng.standard_normal((500, 200))
    e100, e200 = symmetric(rng, 100), symmetric(rng, 200)
    w = rng.standard_normal((200, 100))
    yield "solve n=500", (mvn.solve, mvn.array(a500), mvn.array(b500)), (np.linalg.solve, a500, b500)
    yield "inv n=300", (mvn.inv, mvn.array(a300)), (np.linalg.inv, a300)
    yield "det n=500", (mvn.det, mvn.array(a500)), (np.linalg.det, a500)
    yield "cholesky n=500", (mvn.cholesky, mvn.array(s500)), (np.linalg.cholesky, s500)
    yield "qr 500x200", (mvn.qr, mvn.array(t)), (np.linalg.qr, t)
    yield "eig n=100", (mvn.eig, mvn.array(e100)), (np.linalg.eigh, e100)
    yield "eig n=200", (mvn.eig, mvn.array(e200)), (np.linalg.eigh, e200)
    if hasattr(mvn, "svd"):
        yield "svd 200x100", (mvn.svd, mvn.array(w)), (lambda x: np.linalg.svd(x, full_matrices=False), w)


def best_of(call, repeat):
    fn, *args = call
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--filter", default="")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    print(f"{'case':<16}{'morvane ms':>12}{'numpy ms':>12}{'ratio':>10}")
    for name, ours, theirs in cases(rng):
        if args.filter not in name:
            continue
        ours[0](*ours[1:]), theirs[0](*theirs[1:])  # warm-up
        repeat = 2 if name.startswith("eig n=200") else args.repeat
        t_ours = t_theirs = float("inf")
        for _ in range(repeat):  # interleaved
            t_ours = min(t_ours, best_of(ours, 1))
            t_theirs = min(t_theirs, best_of(theirs, 1))
        print(f"{name:<16}{t_ours * 1e3:>12.2f}{t_theirs * 1e3:>12.2f}{t_ours / t_theirs:>10.2f}")


if __name__ == "__main__":
    main()
