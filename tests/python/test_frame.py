import pytest

import morvane as mvn
from morvane import _morvane_nb as ext


def test_module_identity():
    assert ext.__name__ == "morvane._morvane_nb"
    assert ext.__doc__ == ("Morvane - a scientific computing runtime with a zero-NumPy Python API "
                           "(interoperates via the PEP 3118 buffer protocol).")
    assert ext.__version__ == "0.2.0"
    assert mvn.__version__ == "0.2.0"
    assert mvn.bool_ is ext.bool
    assert mvn.Array is ext.Array and mvn.zeros is ext.zeros


def test_registration_order():
    names = list(vars(ext))
    expected = ["__doc__", "__version__", "DType", "Array", "f32", "f64", "i32", "i64", "bool",
                "zeros", "ones", "empty", "full", "arange"]
    positions = [names.index(n) for n in expected]
    assert positions == sorted(positions)
    members = [n for n in vars(ext.Array) if not n.startswith("__") or n in
               ("__len__", "__bool__", "__iter__", "__repr__", "__str__")]
    order = ["dtype", "shape", "strides", "ndim", "size", "itemsize", "layout", "__len__", "__bool__",
             "__iter__", "__repr__", "__str__", "copy", "astype", "reshape", "tolist"]
    assert [m for m in members if m in order] == order


@pytest.mark.parametrize("cls", [ext.Array, ext.DType])
def test_no_python_constructors(cls):
    with pytest.raises(TypeError):
        cls()


def test_keywords_and_defaults():
    assert mvn.zeros(shape=2, dtype=None).dtype is mvn.f64
    assert mvn.full(shape=1, fill_value=3, dtype=mvn.i32).tolist() == [3]
    assert mvn.arange(start=3).tolist() == [0, 1, 2]
    assert mvn.arange(5).tolist() == [0, 1, 2, 3, 4]
    a = mvn.arange(4)
    assert a.astype(dtype=mvn.f32).dtype is mvn.f32
    assert a.reshape(shape=(2, 2)).shape == (2, 2)


def test_empty_is_zeros():
    assert mvn.empty((2, 2)).tolist() == [[0.0, 0.0], [0.0, 0.0]]
