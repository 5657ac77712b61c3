"""Morvane on a Dask cluster: many independent sparse solves and a blocked
matrix product, with Morvane arrays crossing process boundaries by pickling.

    python examples/distributed.py                    # a local cluster of 2 worker processes
    python examples/distributed.py tcp://host:8786    # an existing cluster's scheduler

Each worker process runs one Morvane thread (`set_num_threads(1)`), so the
workers on a machine share its cores instead of fighting over them. The script
checks every result against the same computation made in this process: the
answers are bit-identical, whatever the cluster looks like.
"""

import logging
import os
import sys

import morvane as mvn

# Run as a script, this file's folder comes first on sys.path, where its name
# would hide the `distributed` package that Dask imports.
_here = os.path.dirname(os.path.abspath(__file__))
sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != _here]


def poisson_2d(m: int, shift: float) -> mvn.CsrMatrix:
    """The 5-point Laplacian on an m x m grid, plus `shift` on the diagonal."""
    rows, cols, vals = [], [], []
    for i in range(m):
        for j in range(m):
            k = i * m + j
            rows.append(k)
            cols.append(k)
            vals.append(4.0 + shift)
            for di, dj in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                if 0 <= i + di < m and 0 <= j + dj < m:
                    rows.append(k)
                    cols.append((i + di) * m + j + dj)
                    vals.append(-1.0)
    return mvn.CsrMatrix.from_coo(m * m, m * m, rows, cols, vals)


def make_systems(count: int, m: int) -> list[tuple[mvn.CsrMatrix, mvn.Array]]:
    """`count` shifted Poisson systems with different right-hand sides."""
    systems = []
    for s in range(count):
        b = mvn.array([float((k * (s + 3)) % 17 - 8) for k in range(m * m)])
        systems.append((poisson_2d(m, 0.01 * s), b))
    return systems


def solve_system(A: mvn.CsrMatrix, b: mvn.Array) -> mvn.Array:
    return mvn.cg_solve(A, b, rtol=1e-10)


def block_product(block: mvn.Array, B: mvn.Array) -> mvn.Array:
    return block @ B


def one_thread_per_process() -> int:
    mvn.set_num_threads(1)
    return mvn.get_num_threads()


def run(client, count: int = 8, m: int = 30, n: int = 240, blocks: int = 4):
    """Solves the systems and forms A @ B by row blocks on `client`'s
    workers; returns the solutions and the product's row blocks."""
    client.run(one_thread_per_process)
    systems = make_systems(count, m)
    solutions = client.gather([client.submit(solve_system, A, b, pure=False) for A, b in systems])

    A = mvn.array([[((i * 7 + j * 3) % 11) / 11.0 for j in range(n)] for i in range(n)])
    B = mvn.array([[((i * 5 + j) % 13) / 13.0 for j in range(n)] for i in range(n)])
    B_remote = client.scatter(B, broadcast=True)
    step = n // blocks
    row_blocks = [A[k * step:(k + 1) * step] for k in range(blocks)]
    products = client.gather([client.submit(block_product, blk, B_remote, pure=False) for blk in row_blocks])
    return systems, solutions, A, B, products


def check(systems, solutions, A, B, products) -> None:
    """Every remote result equals the local computation, bit for bit."""
    for (Ak, bk), x in zip(systems, solutions, strict=True):
        assert solve_system(Ak, bk).tolist() == x.tolist()
    C = A @ B
    step = A.shape[0] // len(products)
    for k, block in enumerate(products):
        assert C[k * step:(k + 1) * step].tolist() == block.tolist()


def main(address: str | None = None) -> None:
    from dask.distributed import Client, LocalCluster

    if address is None:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                               silence_logs=logging.CRITICAL)
        with cluster, Client(cluster) as client:
            results = run(client)
    else:
        with Client(address) as client:
            results = run(client)
    check(*results)
    systems, solutions, _, _, products = results
    for (A, b), x in zip(systems, solutions, strict=True):
        r = A @ x - b
        print(f"system {A.shape[0]}x{A.shape[1]}: |Ax - b| / |b| = {mvn.norm(r) / mvn.norm(b):.2e}")
    print(f"A @ B from {len(products)} row blocks: identical to the local product")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
