# The two commands of the README, plus the benchmark run. Each sets up what it
# needs first (Python venv, pip and apt packages) and rebuilds incrementally.
.PHONY: demo test bench build lint cross

demo:
	bash scripts/setup.sh build
	bash scripts/build.sh
	.venv/bin/python examples/tour.py

test:
	bash scripts/setup.sh build test
	bash scripts/test.sh

bench:
	bash scripts/setup.sh build bench
	bash scripts/build.sh
	.venv/bin/python -m bench $(BENCH_ARGS)

build:
	bash scripts/setup.sh build
	bash scripts/build.sh

# Formatting and lint checks (the pre-commit hooks' tools); changes nothing.
lint:
	bash scripts/setup.sh lint
	bash scripts/lint.sh

# The C++ core and its tests cross-built for aarch64 and run under qemu-user
# (also part of `make test`).
cross:
	bash scripts/setup.sh build
	bash scripts/cross_aarch64.sh
