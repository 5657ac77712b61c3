"""The benchmark harness runs end to end and records every selected case.
Nothing here is timed: speed is judged from the harness's own output."""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run_bench(*args):
    return subprocess.run([sys.executable, "-m", "bench", *args], cwd=ROOT, capture_output=True, text=True,
                          timeout=300)


def test_every_area_has_cases():
    out = run_bench("--list")
    assert out.returncode == 0, out.stderr
    groups = {line.split("/")[0] for line in out.stdout.splitlines()}
    assert {"convert", "create", "elementwise", "broadcast", "small", "reduce", "transpose", "matmul", "matvec",
            "linalg", "sparse", "startup"} <= groups


def test_run_writes_a_record_per_case(tmp_path):
    out = run_bench("--filter", "small/", "--budget", "0.01", "--no-chart", "--out", str(tmp_path))
    assert out.returncode == 0, out.stderr
    data = json.loads((tmp_path / "results.json").read_text())
    listed = run_bench("--list", "--filter", "small/").stdout.splitlines()
    assert [r["key"] for r in data["results"]] == listed
    for record in data["results"]:
        assert record["status"] in ("ok", "skipped"), record
        if record["status"] == "ok":
            assert record["mvn_seconds"] > 0 and record["ref_seconds"] > 0
            assert record["mvn_median"] >= record["mvn_seconds"] and record["ref_median"] >= record["ref_seconds"]
            assert record["ratio_median"] == record["mvn_median"] / record["ref_median"]
            assert record["agree"] is not False, record
    assert "ratio med" in (tmp_path / "table.txt").read_text()
    # OpenBLAS threads must not spin into the next measurement: the harness
    # shortens their wait before NumPy loads the library.
    assert "OPENBLAS_THREAD_TIMEOUT" in data["machine"]["openblas_env"]


def test_memory_cases_measure_each_side_in_a_child(tmp_path):
    out = run_bench("--filter", "memory/", "--memory-order", "40", "--no-chart", "--out", str(tmp_path))
    assert out.returncode == 0, out.stderr
    records = json.loads((tmp_path / "results.json").read_text())["results"]
    assert [r["key"] for r in records] == ["memory/matmul f64 40x40 @ 40x40", "memory/solve f64 n=40",
                                           "memory/inv f64 n=40"]
    for record in records:
        assert record["status"] == "ok", record
        assert record["mvn_mib"] >= 0 and record["ref_mib"] >= 0
    assert " MiB numpy" in (tmp_path / "table.txt").read_text()
