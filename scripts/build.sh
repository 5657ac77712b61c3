#!/usr/bin/env bash
# Builds and installs the package into .venv, showing the build's progress. The
# CMake tree, build/venv, belongs to .venv alone and is kept between runs, so a
# rebuild only compiles what changed; a `pip install .` from any other
# environment builds in a temporary tree of its own and leaves this one alone.
# Arguments go to pip, e.g. -Ccmake.define.MORVANE_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "build: compiling and installing morvane into .venv (build tree build/venv)"
.venv/bin/python -m pip install -v --progress-bar off --no-build-isolation --no-deps -Cbuild-dir=build/venv . "$@"
