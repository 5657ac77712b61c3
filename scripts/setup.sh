#!/usr/bin/env bash
# Prepares a fresh or existing checkout: finds a Python >= 3.13 (installing
# Debian's python3.13 where none exists), makes .venv, installs the pinned tool
# sets named as arguments (build, test, bench) and the system packages the C++
# tests need. Safe to run repeatedly: each step is skipped once done.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=.venv

usable_python() {
    "$1" - <<'PY' >/dev/null 2>&1
import sys, sysconfig, os, ensurepip, venv
assert sys.version_info >= (3, 13)
assert os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
PY
}

find_python() {
    local c p
    for c in python3.14 python3.13 python3; do
        p=$(command -v "$c" 2>/dev/null) || continue
        if usable_python "$p"; then echo "$p"; return 0; fi
    done
    for p in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.1[3-9]*/bin/python3 /usr/bin/python3.1[3-9] /usr/local/bin/python3.1[3-9]; do
        [ -x "$p" ] && usable_python "$p" && { echo "$p"; return 0; }
    done
    return 1
}

apt_install() {
    if [ -z "${APT_UPDATED:-}" ]; then apt-get update -qq; APT_UPDATED=1; fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

if [ ! -x "$VENV/bin/python" ] || ! usable_python "$VENV/bin/python"; then
    PY=$(find_python) || { apt_install python3.13 python3.13-dev python3.13-venv; PY=$(find_python); }
    echo "setup: using $PY ($("$PY" --version))"
    rm -rf "$VENV"
    "$PY" -m venv "$VENV"
    "$VENV/bin/python" -m pip install -q --upgrade pip
fi

for set in "$@"; do
    req=requirements/$set.txt
    stamp=$VENV/.installed-$set
    if [ ! -f "$stamp" ] || ! cmp -s "$req" "$stamp"; then
        "$VENV/bin/python" -m pip install -q -r "$req"
        cp "$req" "$stamp"
    fi
    if [ "$set" = test ] && [ ! -f /usr/include/gtest/gtest.h ]; then
        apt_install libgtest-dev
    fi
done
