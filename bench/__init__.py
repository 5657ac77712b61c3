"""Benchmarks of Morvane against NumPy and SciPy: run with `python -m bench`."""
