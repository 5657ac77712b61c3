import os
import subprocess
import sys
import textwrap

import pytest

import morvane

# The test script runs this suite twice, once against the sanitizer build:
# make sure the package under test is the one it staged.
_expected = os.environ.get("MORVANE_EXPECT_PATH")
if _expected and not morvane.__file__.startswith(_expected):
    raise RuntimeError(f"testing {morvane.__file__}, expected a package under {_expected}")


@pytest.fixture
def run_isolated():
    """Runs a snippet in a child interpreter, so that a crash fails one test
    instead of the whole run; returns the completed process."""

    def run(code, timeout=60):
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                              timeout=timeout, env=os.environ.copy())

    return run
