"""The "index" family of the fuzz test: indexing and element assignment."""

import math
import operator
import re

import numpy as np

from fuzz_common import (
    INTS, Raises, ANY, raises, BadIndex, BadRepr, same, same_scalar, fits_double, wrap, pick_array, pick, as_python,
    hostile,
)


def random_key(rng, shape):
    comps = []
    for n in shape[:int(rng.integers(0, len(shape) + 2))]:
        r = rng.random()
        if r < 0.45:
            comps.append(int(rng.integers(-n - 1, n + 1)))
        elif r < 0.85:
            def bound():
                return None if rng.random() < 0.3 else int(rng.choice([-2**70, -n - 2, -1, 0, 1, n, 2**63 - 1, 2**70])) \
                    if rng.random() < 0.3 else int(rng.integers(-n, n + 1))
            step = None if rng.random() < 0.3 else int(rng.choice([-2**63, -2**62, -3, -1, 1, 2, 2**62, 2**63 - 1, 2**70, 0]))
            comps.append(slice(bound(), bound(), step))
        else:
            comps.append(pick(rng, [True, 1.0, None, Ellipsis, [0], 2**64, -2**63 - 1, "0", slice("a", None), np.int64(0),
                          BadIndex(), slice(BadIndex(), None), slice(None, None, BadIndex()), BadRepr(1)]))
    if len(comps) == 1 and rng.random() < 0.5:
        return comps[0]
    return tuple(comps)


def reference_index(shape, key, assign):
    """The selection (a NumPy key) or the exception (type, message) that indexing raises."""
    comps = key if isinstance(key, tuple) else (key,)
    for c in comps:
        if type(c) is slice:
            try:
                c.indices(1)
            except (TypeError, ValueError, ZeroDivisionError) as e:
                return type(e), None
        elif isinstance(c, (int, np.integer)):
            if not -2**63 <= int(c) < 2**63:
                return RuntimeError, f"cannot convert {int(c)} to i64"
        elif isinstance(c, BadIndex):
            return ZeroDivisionError, "bad __index__"
        else:
            return TypeError, "indices must be integers or slices"
    if len(comps) > len(shape):
        return IndexError, "too many indices"
    comps = comps + (slice(None),) * (len(shape) - len(comps))
    # Assigning to a selection of nothing is allowed (and changes nothing); to slices of anything else not.
    selects_nothing = any(type(c) is slice and len(range(*c.indices(n))) == 0 for c, n in zip(comps, shape))
    if assign and not selects_nothing and any(type(c) is slice for c in comps):
        return TypeError, "slice assignment is not supported yet"
    np_key = []
    for c, n in zip(comps, shape):
        if type(c) is slice:
            np_key.append(c)
        else:
            if not -n <= c < n and not assign:
                return IndexError, "index out of bounds"
            np_key.append(int(c))
    return tuple(np_key)


def cannot_convert(x, name):
    """The conversion error for a Python int or float that the element type cannot take."""
    if isinstance(x, int) and not isinstance(x, bool):
        text = f"({int(x)}|an int of {int(x).bit_length()} bits)"
    else:
        text = re.escape((int.__repr__ if isinstance(x, int) else float.__repr__)(x))
    return Raises(RuntimeError, f"^cannot convert {text} to {name}$")


def scalar_for(x, name):
    """A Python scalar stored into an element of the type; Raises for a refusal, None when unsettled."""
    x = as_python(x)
    if isinstance(x, BadIndex):
        return raises(ZeroDivisionError, "bad __index__")
    kind = type(x)
    if kind is not bool and not isinstance(x, (int, float)):
        return raises(TypeError, "assignment value must be a scalar")
    if kind not in (bool, int, float):
        return None  # subclasses: their own conversion methods decide
    if name == "bool":
        return x if kind is bool else cannot_convert(x, name)
    if isinstance(x, float):
        return cannot_convert(x, name) if name in INTS else x
    x = int(x)
    if name in INTS:
        return wrap(x, name) if -2**63 <= x < 2**63 else cannot_convert(x, name)
    return float(x) if fits_double(x) else cannot_convert(x, name)


def gen_index(rng, pool):
    a, v = pick_array(rng, pool)
    key = random_key(rng, v.shape)
    assign = rng.random() < 0.35
    if assign:
        # no integer key component that must be padded: otherwise padding counts as a slice
        ref = reference_index(v.shape, key, True)
        value = pick(rng, [1.5, -3, True, False, 2**40 + 3, -0.0, math.nan, 7]) if rng.random() < 0.7 else hostile(rng)
        label = f"a[{key!r}] = {value!r} on {a.dtype.name}{v.shape}"

        def setitem(arr, k, x):
            arr[k] = x
        if isinstance(ref, tuple) and ref and isinstance(ref[0], type):
            return label, setitem, [a, key, value], {}, raises(*ref) if ref[1] else Raises(ref[0])
        stored = scalar_for(value, a.dtype.name)
        if isinstance(stored, Raises) and stored.exc is TypeError:
            return label, setitem, [a, key, value], {}, stored
        if any(type(c) is not slice and not -n <= int(c) < n for c, n in zip(ref, v.shape)):
            return label, setitem, [a, key, value], {}, raises(IndexError, "index out of bounds")
        if stored is None or isinstance(stored, Raises):
            return label, setitem, [a, key, value], {}, stored or ANY
        want = v.copy()
        with np.errstate(all="ignore"):
            want[ref] = stored
        return label, setitem, [a, key, value], {}, lambda _: same(a, want)
    ref = reference_index(v.shape, key, None)
    label = f"a[{key!r}] on {a.dtype.name}{v.shape}"
    if isinstance(ref, tuple) and ref and isinstance(ref[0], type):
        return label, operator.getitem, [a, key], {}, raises(*ref) if ref[1] else Raises(ref[0])
    want = v[ref]
    if want.ndim == 0:
        want = want.item()
        return label, operator.getitem, [a, key], {}, lambda r: same_scalar(r, float(want) if a.dtype.name == "f32" else want)
    return label, operator.getitem, [a, key], {}, lambda r: same(r, np.ascontiguousarray(want))
