#!/usr/bin/env bash
# Prepares a fresh or existing checkout: finds a Python >= 3.13 with its headers
# (installing the distribution's python3.13 through apt where it has one), makes
# .venv, installs the tool sets named as arguments (build, demo, test, docs, bench, lint) at
# the versions pinned in requirements/constraints.txt, and the system packages
# the C++ tests need. Safe to run repeatedly: each step is skipped once done.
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

fail() {
    echo "setup: $*" >&2
    exit 1
}

# apt-get as root, or through sudo; says what is missing when neither works.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else fail "installing the system packages ($*) needs root or sudo; install them as root and run this again."
    fi
}

apt_install() {
    command -v apt-get >/dev/null 2>&1 ||
        fail "apt-get is not available to install $*: install these packages with your system's package manager and run this again."
    echo "setup: installing $* with apt-get"
    if [ -z "${APT_UPDATED:-}" ]; then as_root apt-get update -qq; APT_UPDATED=1; fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# A Python >= 3.13 from apt, where the distribution has one (Debian 13 does,
# Debian 12 does not).
python_from_apt() {
    command -v apt-cache >/dev/null 2>&1 || return 1
    if [ -z "${APT_UPDATED:-}" ] && [ "$(id -u)" -eq 0 ]; then apt-get update -qq || true; APT_UPDATED=1; fi
    apt-cache show python3.13-dev >/dev/null 2>&1 || return 1
    apt_install python3.13 python3.13-dev python3.13-venv
}

if [ ! -x "$VENV/bin/python" ] || ! usable_python "$VENV/bin/python"; then
    PY=$(find_python) || { python_from_apt && PY=$(find_python); } ||
        fail "no Python >= 3.13 with its headers (Python.h) was found and apt has none to install (Debian 12 has none): install one with pyenv (pyenv install 3.13), move to Debian 13, or install your distribution's python3.13 and python3.13-dev packages, then run this again."
    echo "setup: using $PY ($("$PY" --version))"
    rm -rf "$VENV"
    "$PY" -m venv "$VENV"
    "$VENV/bin/python" -m pip install -q -c requirements/constraints.txt --upgrade pip
fi

for set in "$@"; do
    req=requirements/$set.txt
    stamp=$VENV/.installed-$set
    if [ ! -f "$stamp" ] || ! cat "$req" requirements/constraints.txt | cmp -s - "$stamp"; then
        echo "setup: installing the $set tools ($req, pinned by requirements/constraints.txt)"
        "$VENV/bin/python" -m pip install -q --progress-bar off -c requirements/constraints.txt -r "$req"
        cat "$req" requirements/constraints.txt >"$stamp"
    fi
    if [ "$set" = test ] && [ ! -f /usr/include/gtest/gtest.h ]; then
        apt_install libgtest-dev
    fi
done
