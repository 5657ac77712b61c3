"""The "import" family of the fuzz test: imports of nested sequences, buffers, memoryviews and arrays."""

import array as pyarray
import warnings

import numpy as np

import morvane as mvn
from fuzz_common import (
    DTYPES, NP, FLOATS, INTS, Raises, ANY, Either, fail, raises, OVERFLOW, IMPORT, BadFloat, BadRepr, random_values,
    read_only, random_shape, same, same_values, wrap, pick_array, pick, spell, hostile,
)


def nested_leaves(rng, n):
    kind = int(rng.integers(4))
    if kind == 0:
        return [bool(rng.random() < 0.5) for _ in range(n)]
    if kind == 1:
        return [int(rng.integers(-50, 50)) for _ in range(n)]
    if kind == 2:
        return [float(rng.integers(-50, 50)) / 4 for _ in range(n)]
    return [pick(rng, [True, 3, 2.5, -0.0, 2**40]) for _ in range(n)]


def convert_leaf(x, name):
    """A nested-sequence leaf converted to the element type, or the exception it raises."""
    if name == "bool":
        return x if type(x) is bool else RuntimeError
    if name in INTS:
        if type(x) is float:
            if x != int(x):
                return TypeError
            x = int(x)
        return wrap(int(x), name)
    return float(x)


def gen_import(rng, pool):
    dt = pick(rng, DTYPES) if rng.random() < 0.5 else None
    kwargs = {} if dt is None else {"dtype": spell(rng, dt)}
    r = rng.random()
    fn = mvn.array if rng.random() < 0.8 else mvn.asarray
    if r < 0.4:  # nested lists
        shape = random_shape(rng, top=3, degenerate=False)
        leaves = nested_leaves(rng, int(np.prod(shape)))
        data = np.array(leaves, dtype=object).reshape(shape).tolist()
        if rng.random() < 0.5:
            data = tuple(data)
        kinds = {type(x) for x in leaves}
        name = dt.name if dt else ("f64" if float in kinds else "i64" if int in kinds else "bool")
        conv = [convert_leaf(x, name) for x in leaves]
        bad = [c for c in conv if isinstance(c, type)]
        if bad:
            msg = {TypeError: "^cannot convert non-integral float to integer dtype$",
                   RuntimeError: "^cannot convert .* to bool$"}[bad[0]]
            return f"{fn.__name__}(nested {data!r}) {kwargs}", fn, [data], kwargs, Raises(bad[0], msg)
        want = np.array(conv, dtype=NP[name]).reshape(shape)
        return f"{fn.__name__}({data!r}) {kwargs}", fn, [data], kwargs, lambda a: same(a, want)
    if r < 0.6:  # NumPy buffers, some of them strided or of formats Morvane does not read
        src = random_values(rng, pick(rng, ["f32", "f64", "i32", "i64", "bool"]), random_shape(rng, top=3, degenerate=False))
        cast = pick(rng, ["=", "<i2", "<u1", "<u2", "<u4", "<u8", ">f8", "<f2", "<i8", "<c16", "<f16"])
        with np.errstate(all="ignore"), warnings.catch_warnings():
            warnings.simplefilter("ignore")
            if cast != "=":
                src = np.abs(src).astype(cast) if cast[1] == "u" else src.astype(cast)
        if rng.random() < 0.5:  # not C-contiguous, or read-only: imported by an element-wise copy
            src = pick(rng, [lambda s: s[..., ::2], lambda s: s.T, lambda s: s[::-1], np.asfortranarray,
                             lambda s: np.broadcast_to(s[:1], (3,) + s.shape[1:]), read_only])(src)

        def check(r):
            assert not np.shares_memory(np.asarray(r), src), "the import shares memory with its source"
            if dt is None and src.dtype.kind != "c":
                same_values(r, src)
        if dt is None and cast in ("<c16", "<f16", ">f8"):
            exp = raises(TypeError, "unsupported buffer format")
        elif dt is None:
            exp = Either(check, OVERFLOW) if cast == "<u8" else check
        else:
            exp = Either(check, *IMPORT)
        return f"{fn.__name__}(ndarray {src.dtype.str} {src.shape} strides={src.strides}) {kwargs}", fn, [src], kwargs, exp
    if r < 0.7:  # memoryviews and array.array of odd formats
        raw = bytes(int(x) for x in rng.integers(0, 256, 16))
        fmt = pick(rng, ["B", "b", "c", "h", "H", "i", "I", "l", "L", "q", "Q", "f", "d", "e", "?", "n", "N"])
        try:
            src = memoryview(raw).cast(fmt)
        except (TypeError, ValueError):
            src = memoryview(raw)
        if fmt in "bBhHiIlLqQfd" and rng.random() < 0.3:
            src = pyarray.array(fmt, src.tolist())
        elif rng.random() < 0.3 and len(src) >= 2 and len(src) % 2 == 0 and fmt != "c":
            src = src.cast("B").cast(fmt, shape=[2, len(src) // 2])
        elif rng.random() < 0.15:
            src = src[::2]  # not contiguous
        if isinstance(src, pyarray.array):
            return f"{fn.__name__}(array.array {fmt!r}) {kwargs}", fn, [src], kwargs, \
                ANY if dt is not None else Either(lambda r: same_values(r, src.tolist()), *IMPORT)
        # "n" (ssize_t) reads as i32, keeping the low 32 bits of each element
        exp = ANY if dt is not None or fmt == "n" else Either(lambda r: same_values(r, src.tolist()), *IMPORT)
        return f"{fn.__name__}(memoryview {src.format} {src.shape} {src.strides}) {kwargs}", fn, [src], kwargs, exp
    if r < 0.8:  # an existing array
        a, v = pick_array(rng, pool, degenerate_shapes=False)
        if fn is mvn.asarray and (dt is None or dt == a.dtype):
            return f"asarray(Array) {kwargs}", fn, [a], kwargs, lambda res: res is a or fail("not the same object")
        name = dt.name if dt else a.dtype.name
        with np.errstate(all="ignore"):
            want = v.astype(NP[name])
        finite_or_bool = name in FLOATS or name == "bool" or v.dtype.kind != "f"

        def check(res):
            assert res is not a and res.dtype.name == name and res.shape == v.shape
            if finite_or_bool:
                same(res, want)
        return f"{fn.__name__}(Array {a.dtype.name} {a.shape}) {kwargs}", fn, [a], kwargs, check
    # hostile data
    data = pick(rng, [hostile(rng), [hostile(rng), 1], [[1.0, 2.0], 3.0], [[1], [[2]]], [], [[], []], range(3),
            "abc", {1: 2}, iter([1]), [1, [2, 3]], ([1, 2], (3, 4)), [mvn.ones(2), mvn.ones(2)],
            [np.ones(2), np.ones(2)], [[1.0, BadFloat(2.0)]], [1, BadRepr(2)], [[2**63]], [np.float64(1.0), 2]
            ])
    if rng.random() < 0.2:
        kwargs = {"dtype": hostile(rng)}
    return f"{fn.__name__}({data!r}) {kwargs}", fn, [data], kwargs, ANY
