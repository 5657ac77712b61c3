"""The reference's BLAS libraries: which one NumPy and which one SciPy loaded,
and their thread count, held at Morvane's for the whole run.

A BLAS left at its own thread count on a loaded machine can run many times
slower than on one thread (its threads wait for cores the others hold), which
would credit Morvane with the difference. Pinning both libraries to the thread
count Morvane uses compares like with like; the runner also times each
reference on one thread to notice when even the pinned count collapsed.
"""

import os

import threadpoolctl

# The packages whose wheels carry a BLAS of their own (in site-packages/numpy.libs,
# scipy.libs and the like); a library found under neither is shared by both.
OWNERS = ("numpy", "scipy")


class Pinned:
    """Every loaded BLAS held at `threads` threads until `release`.

    Create it after NumPy and SciPy are imported: threadpoolctl sees only the
    libraries already loaded.
    """

    def __init__(self, threads):
        self.threads = threads
        self._controller = threadpoolctl.ThreadpoolController()
        self._limit = self._controller.limit(limits=threads, user_api="blas")

    def one_thread(self):
        """A context manager within which every BLAS runs on one thread."""
        return self._controller.limit(limits=1, user_api="blas")

    def release(self):
        self._limit.restore_original_limits()


def owner(filepath):
    """Which package's wheel a library file came with: "numpy", "scipy" or "shared"."""
    for part in reversed(filepath.split(os.sep)):
        for name in OWNERS:
            if part == name or part.startswith((name + ".", name + "_")):
                return name
    return "shared"


def libraries():
    """One dict per loaded BLAS, NumPy's first: owner, internal_api, version, architecture,
    num_threads, filepath."""
    libs = [{"owner": owner(lib["filepath"]), **{k: lib.get(k) for k in (
        "internal_api", "version", "architecture", "num_threads", "filepath")}}
            for lib in threadpoolctl.threadpool_info() if lib.get("user_api") == "blas"]
    return sorted(libs, key=lambda lib: (OWNERS + ("shared",)).index(lib["owner"]))


_NAMES = {"openblas": "OpenBLAS", "mkl": "MKL", "blis": "BLIS", "flexiblas": "FlexiBLAS"}


def label(lib):
    """E.g. "OpenBLAS 0.3.34 (SkylakeX kernels)"."""
    name = _NAMES.get(lib["internal_api"], lib["internal_api"])
    kernels = f" ({lib['architecture']} kernels)" if lib.get("architecture") else ""
    return f"{name} {lib['version']}{kernels}"


def by_owner(libs):
    """{"NumPy": label, "SciPy": label} (or one shared entry), for the report and the table caption."""
    titles = {"numpy": "NumPy", "scipy": "SciPy", "shared": "NumPy and SciPy (shared)"}
    out = {}
    for lib in libs:
        out.setdefault(titles[lib["owner"]], []).append(label(lib))
    return {k: ", ".join(v) for k, v in out.items()}
