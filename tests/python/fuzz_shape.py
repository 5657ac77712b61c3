"""The "shape" family of the fuzz test: reshapes, conversions, views and the buffer protocol."""

import ctypes

import numpy as np

import morvane as mvn
from fuzz_common import (
    DTYPES, NP, INTS, Raises, ANY, fail, raises, INCOMPATIBLE, random_shape, npy, same, same_scalar, pick_array, pick,
    spell, hostile,
)


def gen_shape(rng, pool):
    a, v = pick_array(rng, pool)
    what = pick(rng, ["reshape", "astype", "copy", "T", "transpose", "diagonal", "diag", "tolist", "repr", "iter", "len",
            "bool", "int", "float", "memoryview", "numpy", "props", "buffer"])
    label = f"{what} of {a.dtype.name}{v.shape}"
    if what == "reshape":
        if rng.random() < 0.75:
            shape = random_shape(rng)
            flat = v.reshape(-1)
            n = int(np.prod(shape))
            want = np.concatenate([flat[:n], np.zeros(max(0, n - flat.size), v.dtype)]).reshape(shape)
            arg = shape if rng.random() < 0.7 else (list(shape) if len(shape) != 1 else shape[0])
            return label + f"({arg!r})", a.reshape, [arg], {}, lambda r: same(r, want)
        arg = pick(rng, [hostile(rng), (2**32, 2**32), (2, -3), (), "2", (2.0,), (2**63,), None])
        return label + f"({arg!r})", a.reshape, [arg], {}, ANY
    if what == "astype":
        if rng.random() < 0.8:
            dt = pick(rng, DTYPES)
            with np.errstate(all="ignore"):
                want = v.astype(NP[dt.name])
            if dt.name in INTS and v.dtype.kind == "f":  # out-of-range floats have no settled result
                ok = np.isfinite(v) & (np.abs(v) < 2.0 ** (31 if dt.name == "i32" else 63))
                return label + f"({dt})", a.astype, [spell(rng, dt)], {}, lambda r: same(npy(r)[ok], want[ok])
            return label + f"({dt})", a.astype, [spell(rng, dt)], {}, lambda r: same(r, want)
        return label, a.astype, [hostile(rng)], {}, ANY
    if what == "copy":
        return label, a.copy, [], {}, lambda r: (r is not a or fail("same object")) and same(r, v)
    if what in ("T", "transpose"):
        call = (lambda x: x.T) if what == "T" else (lambda x: x.transpose())
        if v.ndim == 0:
            return label, call, [a], {}, lambda r: (r is not a or fail("same object")) and same(r, v)
        if v.ndim != 2:
            return label, call, [a], {}, raises(ValueError, ".T requires 2-D" if what == "T" else "transpose() requires 2-D")
        return label, call, [a], {}, lambda r: same(r, np.ascontiguousarray(v.T))
    if what == "diagonal":
        arg = a if rng.random() < 0.9 else v.tolist()
        if arg is not a:
            return label + " (list)", mvn.diagonal, [arg], {}, Raises(*INCOMPATIBLE)
        if v.ndim != 2:
            return label, mvn.diagonal, [a], {}, raises(ValueError, "diagonal requires 2-D")
        return label, mvn.diagonal, [a], {}, lambda r: same(r, np.diagonal(v).copy())
    if what == "diag":
        if v.ndim != 1:
            return label, mvn.diag, [a], {}, raises(ValueError, "diag requires 1-D")
        return label, mvn.diag, [a], {}, lambda r: same(r, np.diag(v))
    if what == "tolist":
        return label, a.tolist, [], {}, lambda r: same(np.array(r, dtype=v.dtype).reshape(v.shape), v)
    if what == "repr":
        shown = f"[], shape={v.shape}" if v.size == 0 and v.ndim > 1 else repr(v.tolist())
        return label, repr, [a], {}, lambda r: r == f"array({shown}, dtype={a.dtype.name})" or fail(r)
    if what in ("iter", "len") and v.ndim == 0:
        return label, list if what == "iter" else len, [a], {}, Raises(TypeError)
    if what == "iter":
        return label, list, [a], {}, lambda r: same(np.array(r, dtype=v.dtype).reshape(-1), v.reshape(-1))
    if what == "len":
        return label, len, [a], {}, lambda r: r == v.shape[0] or fail(r)
    if what in ("bool", "int", "float"):
        fn = {"bool": bool, "int": int, "float": float}[what]
        if v.size == 0 and what == "bool":
            return label, fn, [a], {}, raises(ValueError, "the truth value of an empty array is ambiguous")
        if v.size != 1:
            return label, fn, [a], {}, Raises(TypeError)
        x = v.reshape(-1)[0].item()
        try:
            want = fn(x)
        except (ValueError, OverflowError) as e:
            return label, fn, [a], {}, raises(type(e), str(e))
        return label, fn, [a], {}, lambda r: same_scalar(r, want)
    if what == "memoryview":
        return label, lambda x: memoryview(x).tolist(), [a], {}, lambda r: r == v.tolist() or same(np.array(r, v.dtype), v)
    if what == "buffer":
        flags = 0  # PyBUF_WRITABLE, _FORMAT, _ND, _STRIDES, _C_CONTIGUOUS, _F_CONTIGUOUS, _ANY_CONTIGUOUS
        for f in (0x1, 0x4, 0x8, 0x18, 0x38, 0x58, 0x98):
            flags |= f if rng.random() < 0.3 else 0
        row = element_strides(v)
        col = tuple(int(np.prod(v.shape[:k])) for k in range(v.ndim))
        label += f" (flags {flags:#x})"
        if flags & 0x58 == 0x58 and row != col and v.size:
            return label, get_buffer, [a, flags], {}, raises(BufferError, "morvane array is not Fortran-contiguous")

        def check_view(view):
            fmt = {"f32": "f", "f64": "d", "i32": "i", "i64": "q", "bool": "?"}[a.dtype.name]
            assert view["len"] == v.nbytes and view["itemsize"] == v.itemsize and view["format"] == fmt, view
            if flags & 0x8:
                assert view["ndim"] == v.ndim and view["shape"] == v.shape, view
            if flags & 0x18:
                assert view["strides"] == tuple(x * v.itemsize for x in row), view
            elif v.ndim == 1:
                assert view["ndim"] == 1 and view["shape"] == v.shape, view
        return label, get_buffer, [a, flags], {}, check_view
    if what == "props":
        other = pick(rng, [pick(rng, DTYPES), hostile(rng)])

        def check_props(_):
            strides = element_strides(v)
            assert (a.shape, a.ndim, a.size, a.strides, a.layout) == (v.shape, v.ndim, v.size, strides, "row-major")
            d = a.dtype
            assert d is getattr(mvn, d.name) and a.itemsize == v.itemsize and repr(d) == f"dtype('{d.name}')"
            assert hash(d) == {"f32": 16, "f64": 17, "i32": 3, "i64": 4, "bool": 28}[d.name]
            assert (d == other) is (d is other) and (d != other) is (d is not other)
        return label + f" (against {other!r})", lambda: None, [], {}, check_props
    return label, np.array, [a], {}, lambda r: same(r, v)


def element_strides(v):
    """NumPy's row-major strides of v's shape, in elements (an extent of 0 steps as one of 1)."""
    return tuple(s // v.itemsize for s in np.empty(v.shape, v.dtype).strides)


class PyBuffer(ctypes.Structure):
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.py_object), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
                ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.c_void_p),
                ("internal", ctypes.c_void_p)]


def get_buffer(obj, flags):
    """Requests a buffer with the given flags through the C API; returns what the view held."""
    get, release = ctypes.pythonapi.PyObject_GetBuffer, ctypes.pythonapi.PyBuffer_Release
    get.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
    release.argtypes = [ctypes.POINTER(PyBuffer)]
    view = PyBuffer()
    get(obj, ctypes.byref(view), flags)  # ctypes raises the pending error
    try:
        return {"len": view.len, "itemsize": view.itemsize, "ndim": view.ndim, "format": view.format.decode(),
                "shape": tuple(view.shape[k] for k in range(view.ndim)) if view.shape else None,
                "strides": tuple(view.strides[k] for k in range(view.ndim)) if view.strides else None}
    finally:
        release(ctypes.byref(view))
