#!/usr/bin/env bash
# Checks formatting and lint without changing anything: clang-format on the
# C++ sources, ruff on the Python, gersemi on the CMake files. The same tools
# and versions as the pre-commit hooks (requirements/lint.txt).
set -uo pipefail
cd "$(dirname "$0")/.."
BIN=${LINT_BIN:-.venv/bin}  # where the tools are; setup.sh lint puts them in .venv
status=0
step() { echo "== $1"; shift; "$@" || status=1; }

mapfile -t cpp < <(git ls-files '*.cpp' '*.h' '*.hpp')
mapfile -t cmake < <(git ls-files 'CMakeLists.txt' '*.cmake')
step "clang-format" "$BIN/clang-format" --dry-run --Werror "${cpp[@]}"
step "ruff check" "$BIN/ruff" check .
step "gersemi" "$BIN/gersemi" --check "${cmake[@]}"
exit $status
