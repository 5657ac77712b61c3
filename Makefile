# The two commands of the README, plus the benchmark run. Each sets up what it
# needs first (Python venv, pip and apt packages) and rebuilds incrementally.
.PHONY: demo test bench build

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
