"""The Dask example on a real two-process local cluster: Morvane arrays and
sparse matrices go to the workers and come back by pickling, and every
result equals the same computation made here."""

import importlib.util
import pathlib

import pytest

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "distributed.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("morvane_distributed_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    # The workers cannot import the example by name: ship its functions.
    cloudpickle.register_pickle_by_value(module)
    yield module
    cloudpickle.unregister_pickle_by_value(module)


def test_example_on_a_local_cluster_matches_the_local_run(example):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert set(client.run(example.one_thread_per_process).values()) == {1}
        results = example.run(client, count=4, m=12, n=96, blocks=4)
        pids = set(client.run(lambda: __import__("os").getpid()).values())
    assert len(pids) == 2
    example.check(*results)
    systems, solutions, *_ = results
    assert len(solutions) == len(systems) == 4
