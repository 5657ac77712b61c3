"""The benchmark harness runs end to end and records every selected case.
Nothing here is timed: speed is judged from the harness's own output."""

import contextlib
import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)

from bench import blas, report, timing  # noqa: E402
from bench.runner import Result  # noqa: E402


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
    # The reference ran at Morvane's thread count, and each BLAS it loaded is
    # named in the README table's caption.
    machine = data["machine"]
    assert {r["ref_threads"] for r in data["results"] if r["status"] == "ok"} == {machine["morvane_threads"]}
    assert machine["blas"] and all(lib["num_threads"] == machine["morvane_threads"] for lib in machine["blas"])
    caption = (tmp_path / "table.md").read_text().splitlines()[0]
    assert all(lib["version"] in caption for lib in machine["blas"])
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


def _timed(key, mvn_median, ref_median, ref_one_thread, group="linalg"):
    """A result with made-up timings (nothing here is measured)."""
    return Result(key, group, key.split("/")[1], "numpy", "ok", mvn_seconds=0.9 * mvn_median,
                  ref_seconds=0.9 * ref_median, mvn_median=mvn_median, ref_median=ref_median,
                  mvn_quartiles=(0.95 * mvn_median, 1.1 * mvn_median),
                  ref_quartiles=(0.95 * ref_median, 1.1 * ref_median), ref_one_thread=ref_one_thread,
                  ref_threads=2, agree=True)


@pytest.mark.parametrize("ref_median, ref_one_thread, withheld", [
    (121e-3, 1.62e-3, True),   # the collapse of a busy machine: 75x
    (1.6e-3, 1.0e-3, True),    # just past the limit
    (1.4e-3, 1.0e-3, False),   # a slower thread count, not a collapse
    (0.6e-3, 1.0e-3, False),   # threads helping, as they should
    (1.0e-3, None, False),     # no one-thread pass (Morvane on one thread)
])
def test_a_reference_slower_than_on_one_thread_is_not_compared(ref_median, ref_one_thread, withheld):
    r = _timed("linalg/cholesky n=500 f64", 1.6e-3, ref_median, ref_one_thread)
    assert r.ratio_median == 1.6e-3 / ref_median  # what was measured stays in the record
    assert (r.ratio is None) == withheld
    assert (r.collapse is not None) == withheld
    row = report.markdown_lines([r], _MACHINE, _SETTINGS)[-1]
    assert ("not compared" in row) == withheld
    assert (f"| {r.ratio_median:.2f} |" in row) != withheld


_MACHINE = {"cpu": "Test CPU", "cores": 2, "isa": "AVX2+FMA", "morvane": "0", "numpy": "2", "scipy": "1",
            "morvane_threads": 2, "peak_gflops": {},
            "blas": [{"owner": "numpy", "internal_api": "openblas", "version": "0.3.34", "architecture": "Haswell",
                      "num_threads": 2, "filepath": "/x/site-packages/numpy.libs/libopenblas.so"},
                     {"owner": "scipy", "internal_api": "openblas", "version": "0.3.31", "architecture": "Haswell",
                      "num_threads": 2, "filepath": "/x/site-packages/scipy.libs/libopenblas.so"}]}
_SETTINGS = {"date": "2026-12-18 09:00 UTC", "budget_seconds": 1.0, "quick": False, "ref_threads": 2,
             "load_start": 0.3, "load_end": 0.4}


def test_withheld_cases_stay_out_of_the_chart_and_the_summary():
    fair = _timed("linalg/solve n=500 f64", 1.0e-3, 2.0e-3, 1.9e-3)
    collapsed = _timed("linalg/cholesky n=500 f64", 1.6e-3, 121e-3, 1.62e-3)
    results = [fair, collapsed]
    assert report.chart_cases(results) == [fair]
    assert report.geometric_means(results) == {"linalg": 0.5}
    summary = "\n".join(report.summary_lines(results))
    assert "1 not compared" in summary and "linalg/cholesky n=500 f64: not compared" in summary
    assert "74.7x its 1.62 ms on one" in report.row_line(collapsed, _MACHINE)


@pytest.mark.parametrize("path, owner", [
    ("/v/lib/python3.13/site-packages/numpy.libs/libscipy_openblas64_-4b78795a.so", "numpy"),
    ("/v/lib/python3.13/site-packages/scipy.libs/libscipy_openblas-5f890258.so", "scipy"),
    ("/home/scipy_work/.venv/lib/python3.13/site-packages/numpy.libs/libopenblas.so", "numpy"),
    ("/opt/conda/lib/libopenblas.so.0", "shared"),
])
def test_each_blas_is_attributed_to_the_wheel_it_came_with(path, owner):
    assert blas.owner(path) == owner


def test_caption_names_each_library_and_its_blas():
    caption = report.markdown_lines([], _MACHINE, _SETTINGS)[0]
    assert "NumPy 2 on OpenBLAS 0.3.34 (Haswell kernels)" in caption
    assert "SciPy 1 on OpenBLAS 0.3.31 (Haswell kernels)" in caption
    assert "held at 2 threads" in caption and "2026-12-18 09:00 UTC" in caption and "Test CPU" in caption


def test_sides_are_sampled_in_passes_of_their_own():
    """The calls run in blocks of one side, turn by turn, and the one-thread pass
    of the reference runs inside its context."""
    runs = []  # (side, inside the one-thread context), once per change
    inside = [False]

    def recorder(side):
        def call():
            if not runs or runs[-1] != (side, inside[0]):
                runs.append((side, inside[0]))
        return call

    @contextlib.contextmanager
    def one_thread():
        inside[0] = True
        try:
            yield
        finally:
            inside[0] = False

    mvn, ref, single = timing.compare(recorder("mvn"), recorder("ref"), 0.0, one_thread, sample_seconds=1e-4)
    # Calibration first, one side after the other, then the passes in turn.
    calibration = [("mvn", False), ("ref", False), ("ref", True)]
    assert runs == calibration + [("mvn", False), ("ref", False)] * timing.PASSES + [("ref", True)]
    for t in (mvn, ref, single):
        assert len(t.samples) >= timing.MIN_SAMPLES_PER_PASS and t.quartiles[0] <= t.median <= t.quartiles[1]
