"""What the numbers were measured on: processor, theoretical peak, libraries.

The peak is the textbook one: cores x FMA units x vector lanes x 2 flops per
FMA x clock. The vector width comes from the /proc/cpuinfo flags; the clock
from lscpu's maximum frequency, else the model string, else /proc/cpuinfo's
"cpu MHz" (under a hypervisor that is the nominal TSC rate; the cores may turbo
above it). Two FMA units per core is assumed for AVX-512 server cores (Skylake-SP
and later Xeons) and for AVX2 cores (Haswell and later); cpuinfo cannot tell.
"""

import os
import platform
import re
import subprocess
import sys

from . import blas

OPENBLAS_VARIABLES = ("OPENBLAS_NUM_THREADS", "OPENBLAS_THREAD_TIMEOUT", "OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE",
                      "OPENBLAS_VERBOSE", "OMP_NUM_THREADS", "MKL_NUM_THREADS")


def _cpuinfo():
    try:
        with open("/proc/cpuinfo") as f:
            text = f.read()
    except OSError:
        return {}
    first = text.split("\n\n", 1)[0]
    info = {}
    for line in first.splitlines():
        key, _, value = line.partition(":")
        info[key.strip()] = value.strip()
    return info


def _lscpu_max_mhz():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    m = re.search(r"^CPU max MHz:\s*([\d.]+)", out, re.M)
    return float(m.group(1)) if m else None


def _clock(cpuinfo, override_ghz):
    if override_ghz:
        return override_ghz, "given with --clock-ghz"
    mhz = _lscpu_max_mhz()
    if mhz:
        return mhz / 1000, "lscpu 'CPU max MHz'"
    m = re.search(r"@\s*([\d.]+)\s*GHz", cpuinfo.get("model name", ""))
    if m:
        return float(m.group(1)), "the model name"
    if "cpu MHz" in cpuinfo:
        return float(cpuinfo["cpu MHz"]) / 1000, "/proc/cpuinfo 'cpu MHz' (nominal rate; turbo may exceed it)"
    return None, "unknown"


def _vector_isa(flags):
    """(name, f64 lanes per FMA, FMA units per core) of the widest FMA extension."""
    if "avx512f" in flags:
        return "AVX-512", 8, 2
    if "avx2" in flags and "fma" in flags:
        return "AVX2+FMA", 4, 2
    return "SSE2 (no FMA)", 2, 1


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def describe(override_ghz=None):
    """A dict describing the machine and the libraries under test.

    Call after numpy and scipy (with their BLAS) are imported and the BLAS
    threads are pinned, so that the libraries are listed with the count used.
    """
    import numpy
    import scipy

    import morvane

    cpuinfo = _cpuinfo()
    flags = set(cpuinfo.get("flags", "").split())
    isa, lanes_f64, fma_units = _vector_isa(flags)
    cores = _cores()
    ghz, clock_source = _clock(cpuinfo, override_ghz)
    peak = {}
    if ghz:
        for dtype, lanes in (("f64", lanes_f64), ("f32", 2 * lanes_f64)):
            per_core = fma_units * lanes * 2 * ghz
            peak[dtype] = {"all_cores": cores * per_core, "one_core": per_core}
    derivation = (f"{cores} cores x {fma_units} FMA units x {lanes_f64} f64 lanes ({2 * lanes_f64} f32, {isa}) "
                  f"x 2 flops x {ghz:.2f} GHz from {clock_source}" if ghz else "clock unknown: no peak")
    return {
        "cpu": cpuinfo.get("model name", platform.processor()),
        "cores": cores,
        "isa": isa,
        "avx2": "avx2" in flags,
        "avx512f": "avx512f" in flags,
        "clock_ghz": ghz,
        "clock_source": clock_source,
        "peak_gflops": peak,
        "peak_derivation": derivation,
        "python": sys.version.split()[0],
        "numpy": numpy.__version__,
        "scipy": scipy.__version__,
        "morvane": getattr(morvane, "__version__", "?"),
        "morvane_path": os.path.dirname(morvane.__file__),
        "morvane_threads": morvane.get_num_threads(),
        "blas": blas.libraries(),
        "openblas_env": {k: os.environ[k] for k in OPENBLAS_VARIABLES if k in os.environ},
        "load_average": load(),
    }


def load():
    try:
        return os.getloadavg()[0]
    except OSError:
        return None


def load_lines(info, when):
    """The 1-minute load average, with a warning when other work competes for the cores."""
    now = load()
    if now is None:
        return []
    line = f"load average {when}: {now:.2f} on {info['cores']} cores"
    if now > 0.5 * info["cores"]:
        line += " (busy machine: expect noisy ratios)"
    return [line]


def summary_lines(info):
    """The machine description as the lines printed above the table."""
    lines = [f"machine: {info['cpu']}, {info['cores']} cores usable, {info['isa']}",
             f"python {info['python']}, numpy {info['numpy']}, scipy {info['scipy']}, "
             f"morvane {info['morvane']} ({info['morvane_path']})"]
    if info["peak_gflops"]:
        p64, p32 = info["peak_gflops"]["f64"], info["peak_gflops"]["f32"]
        lines.append(f"theoretical peak: f64 {p64['all_cores']:.1f} GFLOP/s ({p64['one_core']:.1f} per core), "
                     f"f32 {p32['all_cores']:.1f} GFLOP/s ({p32['one_core']:.1f} per core)")
    lines.append(f"  = {info['peak_derivation']}")
    lines.append(f"morvane threads: {info['morvane_threads']}")
    for lib in info["blas"]:
        lines.append(f"{lib['owner']} BLAS: {blas.label(lib)}, {lib['num_threads']} threads ({lib['filepath']})")
    if info["openblas_env"]:
        lines.append("BLAS environment: " + ", ".join(f"{k}={v}" for k, v in info["openblas_env"].items()))
    else:
        lines.append("BLAS environment: no OPENBLAS_*/OMP_*/MKL_* thread or core-type variables set")
    return lines
