"""The demo runs as a user runs it and shows its eight steps, with the claims it
prints about itself holding."""

import os
import pathlib
import re
import subprocess
import sys

TOUR = pathlib.Path(__file__).resolve().parents[2] / "examples" / "tour.py"


def test_tour_runs_every_step_and_its_claims_hold(tmp_path):
    done = subprocess.run([sys.executable, str(TOUR)], cwd=tmp_path, capture_output=True, text=True,
                          timeout=300, env=os.environ.copy())
    assert done.returncode == 0, done.stderr[-4000:]
    assert done.stderr == ""
    out = done.stdout
    assert [int(n) for n in re.findall(r"^(\d)\. ", out, re.M)] == list(range(1, 9))
    assert "the results are bit for bit the same for any thread count: True" in out
    assert "residual |K x - b| = 0.0e+00" in out
    error = float(re.search(r"largest error (\S+)", out).group(1))
    assert error < 1e-8
    eig_values = re.search(r"its eigenvalues, largest first: (\[.*\])", out).group(1)
    assert f"(singular values squared over n-1): {eig_values}" in out
    # What a user sees is the product, not its internals.
    assert "code=" not in out and "hash(" not in out
