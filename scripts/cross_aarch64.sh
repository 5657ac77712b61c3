#!/usr/bin/env bash
# Cross-builds the C++ core and its unit tests for aarch64 Linux (no Python,
# portable kernels only) and runs them under qemu-user with the same bit-exact
# expectations as on x86-64. Installs what it needs: Debian's cross compiler,
# qemu-user and the GoogleTest sources, which are compiled with the cross
# compiler into the build tree. Needs root for apt-get on the first run.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/aarch64
TOOLCHAIN=$PWD/cmake/aarch64-linux-gnu.cmake

# The pinned CMake (>= 3.26) and Ninja of the host venv drive the build.
[ -x .venv/bin/cmake ] && [ -x .venv/bin/ninja ] || bash scripts/setup.sh build
CMAKE=$PWD/.venv/bin/cmake
CTEST=$PWD/.venv/bin/ctest
NINJA=$PWD/.venv/bin/ninja

apt_install() {
    local tries=0
    apt-get update -qq
    # Another apt run may hold the dpkg lock for a while; wait for it.
    until DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 30 ] || { echo "cross: apt-get install $* kept failing" >&2; exit 1; }
        sleep 10
    done
}
if ! command -v aarch64-linux-gnu-g++ >/dev/null || ! command -v qemu-aarch64 >/dev/null \
    || [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    apt_install g++-aarch64-linux-gnu qemu-user googletest
fi

# GoogleTest for aarch64, built once from Debian's sources.
GTEST=$PWD/$OUT/gtest
if [ ! -f "$GTEST/lib/cmake/GTest/GTestConfig.cmake" ]; then
    "$CMAKE" -S /usr/src/googletest -B "$OUT/googletest" -G Ninja -DCMAKE_MAKE_PROGRAM="$NINJA" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
        -Wno-deprecated -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$GTEST" >/dev/null
    "$CMAKE" --build "$OUT/googletest" -j2
    "$CMAKE" --install "$OUT/googletest" >/dev/null
fi

"$CMAKE" -S . -B "$OUT/core" -G Ninja -DCMAKE_MAKE_PROGRAM="$NINJA" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DMORVANE_PYTHON=OFF -DMORVANE_TESTS=ON -DMORVANE_WERROR=ON -DGTest_DIR="$GTEST/lib/cmake/GTest" >/dev/null
"$CMAKE" --build "$OUT/core" -j2

echo "== C++ unit tests on aarch64 (qemu-user)"
# Left out: GlobalPool.UsableInAForkedChild, because qemu-user (7.2, Debian 12)
# aborts in its own code when the child of a multi-threaded fork starts threads.
"$CTEST" --test-dir "$OUT/core" --output-on-failure --progress -j2 -E '^GlobalPool\.UsableInAForkedChild$'
