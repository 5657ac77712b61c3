#!/usr/bin/env bash
# Builds the reference site (docs/) into build/docs/html and runs the examples
# of its pages as doctests, both against the package installed in .venv and
# with Sphinx's warnings as errors. Read it at build/docs/html/index.html.
set -euo pipefail
cd "$(dirname "$0")/.."
SPHINX=(.venv/bin/python -m sphinx -q -W --keep-going)

echo "== Documentation: HTML (build/docs/html/index.html)"
"${SPHINX[@]}" -b html docs build/docs/html

echo "== Documentation: doctests"
"${SPHINX[@]}" -b doctest docs build/docs/doctest
# The builder's summary, as one closing line.
awk '/^ +[0-9]+ tests$/ {n = $1} /failures in tests$/ {f = $1} END {printf "doctests: %d passed, %d failed\n", n - f, f}' \
    build/docs/doctest/output.txt
