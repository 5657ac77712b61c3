#!/usr/bin/env bash
# Runs every test: the C++ unit tests and the Python tests against the
# sanitizer build (ASan + UBSan, any report fails the run), then the Python
# tests against the optimised package installed in .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=.venv/bin/python
SAN=build/sanitize

bash scripts/build.sh

.venv/bin/cmake -S . -B "$SAN" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_SANITIZE=ON -DMORVANE_TESTS=ON -DPython_EXECUTABLE="$PWD/$PY" \
    -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
.venv/bin/cmake --build "$SAN"

# Stage the sanitizer build as an importable package.
mkdir -p "$SAN/stage/morvane"
cp python/morvane/*.py "$SAN/stage/morvane/"
cp "$SAN"/_morvane_nb*.so "$SAN/stage/morvane/"

echo "== C++ unit tests (sanitizers on)"
.venv/bin/ctest --test-dir "$SAN" --output-on-failure -j2

echo "== Python tests against the sanitizer build"
# The stock interpreter is not instrumented: preload the runtime and leave leak
# detection to nanobind's own instance check (which aborts on a leak here).
LD_PRELOAD="$(c++ -print-file-name=libasan.so) $(c++ -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
PYTHONPATH="$PWD/$SAN/stage" MORVANE_EXPECT_PATH="$PWD/$SAN/stage" \
    "$PY" -m pytest -q -p no:cacheprovider tests/python

echo "== Python tests against the optimised build"
"$PY" -m pytest -q -p no:cacheprovider tests/python
