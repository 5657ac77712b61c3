#!/usr/bin/env bash
# Builds and installs the package into .venv. The CMake tree under build/ is
# kept between runs, so a rebuild only compiles what changed. Arguments go to
# pip, e.g. -Ccmake.define.MORVANE_WERROR=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
.venv/bin/python -m pip install -q --no-build-isolation --no-deps . "$@"
