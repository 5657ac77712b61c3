#!/usr/bin/env bash
# Runs every test: the C++ unit tests and the Python tests against the
# sanitizer build (ASan + UBSan, any report fails the run), the Python tests
# against the optimised package installed in .venv, the pool's C++ tests under
# ThreadSanitizer, and last the C++ tests cross-built for aarch64 under
# qemu-user. The sanitizer, ThreadSanitizer and aarch64 builds treat warnings
# as errors; the sanitizer build compiles every source the package has.
set -euo pipefail
cd "$(dirname "$0")/.."
PY=.venv/bin/python
SAN=build/sanitize
TSAN=build/tsan
CMAKE_COMMON=(-G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" -DMORVANE_WERROR=ON)
# Lines of one test each, short enough to read; on a terminal, one line that
# keeps count, with failures on lines of their own.
CTEST=(.venv/bin/ctest --output-on-failure --progress -j2)
# -rs: the reason of every skipped test, in the summary.
PYTEST=("$PY" -m pytest -q -rs -p no:cacheprovider tests/python)

# The optimised package exactly as `make build` and `make demo` make it, so
# that after either of them nothing is compiled again here (warnings as errors
# would change every compile command and rebuild it all).
bash scripts/build.sh

.venv/bin/cmake -S . -B "$SAN" "${CMAKE_COMMON[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_SANITIZE=ON -DMORVANE_TESTS=ON -DPython_EXECUTABLE="$PWD/$PY" >/dev/null
.venv/bin/cmake --build "$SAN"

# Stage the sanitizer build as an importable package.
mkdir -p "$SAN/stage/morvane"
cp python/morvane/*.py "$SAN/stage/morvane/"
cp "$SAN"/_morvane_nb*.so "$SAN"/_morvane_nb.pyi "$SAN"/py.typed "$SAN/stage/morvane/"

echo "== C++ unit tests (sanitizers on)"
"${CTEST[@]}" --test-dir "$SAN"

echo "== Python tests against the sanitizer build"
# The stock interpreter is not instrumented: preload the runtime and leave leak
# detection to nanobind's own instance check (which aborts on a leak here). The
# differential fuzz test runs its full budget here (set MORVANE_FUZZ_SECONDS to
# change it); elsewhere it makes a short run on fixed seeds.
LD_PRELOAD="$(c++ -print-file-name=libasan.so) $(c++ -print-file-name=libubsan.so)" \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
PYTHONPATH="$PWD/$SAN/stage" MORVANE_EXPECT_PATH="$PWD/$SAN/stage" MORVANE_FUZZ_SECONDS="${MORVANE_FUZZ_SECONDS:-110}" \
    "${PYTEST[@]}"

echo "== Python tests against the optimised build"
"${PYTEST[@]}"

# The tests that start work on the pool: the pool itself, the sharing of work,
# the parallel reductions and products, and several callers using them at once.
echo "== C++ pool tests (ThreadSanitizer)"
.venv/bin/cmake -S . -B "$TSAN" "${CMAKE_COMMON[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_TSAN=ON -DMORVANE_PYTHON=OFF -DMORVANE_TESTS=ON \
    -DMORVANE_CPP_TESTS="test_thread_pool;test_parallel;test_reduce;test_gemm;test_matmul;test_concurrent_callers" >/dev/null
.venv/bin/cmake --build "$TSAN"
# Left out: GlobalPool.UsableInAForkedChild, because ThreadSanitizer cannot start
# threads in the child of a multi-threaded fork (it stops the child on purpose).
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/cpp/tsan.supp" \
    "${CTEST[@]}" --test-dir "$TSAN" -E '^GlobalPool\.UsableInAForkedChild$'

# Separate on purpose: scripts/cross_aarch64.sh also runs on its own (make cross).
echo "== Cross build for aarch64"
bash scripts/cross_aarch64.sh

# The reference site and the doctests of its pages, against the optimised
# package in .venv (scripts/docs.sh also runs on its own: make docs).
bash scripts/docs.sh
