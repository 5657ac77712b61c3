# The two commands of the README, plus the benchmark run and the checks. Each
# sets up what it needs first (Python venv, pip and apt packages) and rebuilds
# incrementally. `make help` lists the targets.
.PHONY: help demo test bench build lint cross docs

help:
	@echo "make demo    set up, build and run the demo (examples/tour.py)"
	@echo "make test    set up, build and run every test (C++ and Python, sanitizers, TSan, aarch64)"
	@echo "make bench   set up, build and run the benchmarks against NumPy/SciPy (BENCH_ARGS=...)"
	@echo "make build   set up and build the package into .venv only"
	@echo "make lint    check C++, Python and CMake formatting and lint (changes nothing)"
	@echo "make cross   cross-build the C++ core for aarch64 and run its tests under qemu-user"
	@echo "make docs    set up, build, then build the reference site (build/docs/html) and run its doctests"

demo:
	bash scripts/setup.sh build demo
	bash scripts/build.sh
	.venv/bin/python examples/tour.py

test:
	bash scripts/setup.sh build test docs
	bash scripts/test.sh

bench:
	bash scripts/setup.sh build bench
	bash scripts/build.sh
	.venv/bin/python -m bench $(BENCH_ARGS)

build:
	bash scripts/setup.sh build demo
	bash scripts/build.sh

# Formatting and lint checks (the pre-commit hooks' tools); changes nothing.
lint:
	bash scripts/setup.sh lint
	bash scripts/lint.sh

# The C++ core and its tests cross-built for aarch64 and run under qemu-user
# (also part of `make test`).
cross:
	bash scripts/setup.sh build demo
	bash scripts/cross_aarch64.sh

# The reference site (docs/, Sphinx) into build/docs/html, and the doctests of
# its pages, against the package in .venv (also part of `make test`).
docs:
	bash scripts/setup.sh build docs
	bash scripts/build.sh
	bash scripts/docs.sh
