"""The Dask example on a real local cluster of two worker processes: Morvane
arrays and sparse matrices go to the workers and come back by pickling, and
the script checks every result against the same computation made locally."""

import os
import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("distributed")

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "distributed.py"


def test_example_on_a_local_cluster_matches_the_local_run(tmp_path):
    # A child interpreter: the cluster's processes and their shutdown stay out
    # of this one, and the script runs exactly as a user would run it.
    done = subprocess.run([sys.executable, str(EXAMPLE)], cwd=tmp_path, capture_output=True, text=True,
                          timeout=600, env=os.environ.copy())
    assert done.returncode == 0, done.stderr[-4000:]
    lines = done.stdout.splitlines()
    assert sum(line.startswith("system 900x900: |Ax - b| / |b| = ") for line in lines) == 8
    assert lines[-1] == "A @ B from 4 row blocks: identical to the local product"
