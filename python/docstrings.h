/*
 * Holds the help texts of the Python interface as constant C strings, to be passed to the code
 * that registers each class and function. The variables are inline, so including the header in
 * several source files does not define them twice, and they are mostly raw literals, so quotes and
 * line breaks reach Python as typed. The texts follow the interface from element types through
 * arrays, creation, products and factorisations to sparse matrices and threads. They also act as a
 * contract: quoted messages must match what is thrown, and example output is compared literally.
 * The two conjugate-gradient texts share their ending through a macro that is undefined after its
 * last use.
 */
#pragma once
// The docstrings of the Python interface, kept apart from the registration
// lines in module.cpp. help() shows them under each signature, the generated
// stubs carry them, and the reference site renders them with autodoc (its
// doctest builder runs the >>> examples). Messages quoted under "Raises" are
// those the binding layer and the core throw.

namespace morvane::py::doc {

// ---- module -----------------------------------------------------------------

inline constexpr const char *module_doc =
    "Morvane - a scientific computing runtime with a zero-NumPy Python API "
    "(interoperates via the PEP 3118 buffer protocol).";

// ---- DType --------------------------------------------------------------------

inline constexpr const char *dtype_class =
    R"doc(Element type of an array: one of ``f32``, ``f64``, ``i32``, ``i64`` and ``bool``.

The five instances are singletons of the module; compare them with ``==`` or ``is``.
A ``dtype`` argument also takes their names (``"f64"``, ``"float64"``), the Python
types ``float``, ``int`` and ``bool``, and the equal NumPy dtypes.

>>> mvn.f64
dtype('f64')
>>> mvn.zeros(2, dtype=mvn.i32).dtype == mvn.i32
True)doc";

// NotImplemented is not an answer but a request: Python then asks the other operand, and falls
// back on identity if that declines too. So comparing mvn.f64 with the string "f64" gives False
// instead of raising, although the string is a valid dtype argument.
inline constexpr const char *dtype_eq = R"doc(Tell whether two element types are the same.

:param other: any object; only a DType can be equal.
:returns: ``True`` for the same element type, ``NotImplemented`` for an object that is not a DType.)doc";

// The same fallback as for equality, with the sense reversed: when both operands decline, Python
// compares identities, so mvn.f64 != "f64" is True.
inline constexpr const char *dtype_ne = R"doc(Tell whether two element types differ.

:param other: any object; only a DType can be equal.
:returns: ``True`` for different element types, ``NotImplemented`` for an object that is not a DType.)doc";

// Dictionaries and sets rely on equal keys having equal hashes, so a change to what counts as
// equal has to be made here as well.
inline constexpr const char *dtype_hash = R"doc(Hash of the element type, so that DTypes work as dictionary keys.

:returns: an int equal for equal DTypes.)doc";

// When a reduce method returns a string, pickle stores it as the name of a global and looks it up
// again on loading, without building an object. That is what keeps comparison with "is" valid
// after a round trip. The string must therefore be the attribute's name, which can differ from the
// short name: the boolean type is mvn.bool_ in the messages but "bool" in dtype_name.
inline constexpr const char *dtype_reduce = R"doc(Pickle a DType as the module attribute it is.

:returns: the attribute name, so that unpickling yields the same singleton.)doc";

// The examples in dtype_class, array_class and array print this text and are compared character by
// character, so a new format has to be carried into them.
inline constexpr const char *dtype_repr = R"doc(Show the element type as the expression that names it.

:returns: ``"dtype('f64')"`` and so on.)doc";

// The same short names follow "dtype=" in the text of array_repr, and they are accepted back
// wherever a dtype argument is taken.
inline constexpr const char *dtype_name = R"doc(Short name of the element type.

:returns: ``"f32"``, ``"f64"``, ``"i32"``, ``"i64"`` or ``"bool"``.

>>> mvn.f32.name
'f32')doc";

// ---- Array: class and properties ------------------------------------------------

inline constexpr const char *array_class = R"doc(N-dimensional array of one element type, owning its memory.

Arrays are created by :func:`array`, :func:`zeros` and the other creation functions.
Every operation returns a new array; only item assignment and the exported buffer
write in place. The memory is shared with other libraries through the buffer
protocol, ``__array__`` and DLPack.

>>> a = mvn.array([[1.0, 2.0], [3.0, 4.0]])
>>> a.shape, a.dtype
((2, 2), dtype('f64')))doc";

// Because the DType objects are singletons, a test such as a.dtype is mvn.f64 is valid, as well as
// one with ==.
inline constexpr const char *array_dtype = R"doc(Element type of the array.

:returns: one of the module's DType objects.)doc";

inline constexpr const char *array_shape = R"doc(Extent of each dimension.

:returns: a tuple of positive ints, one per dimension.)doc";

// NumPy counts strides in bytes, so the numbers differ: a row-major 2x3 array of f64 has strides
// (3, 1) here and (24, 8) there. DLPack counts in elements too, which is why the export hands
// these values over unscaled, while the import multiplies by the item size to get bytes.
inline constexpr const char *array_strides = R"doc(Distance in elements between neighbours along each dimension.

:returns: a tuple of ints, one per dimension (elements, not bytes).)doc";

inline constexpr const char *array_ndim = R"doc(Number of dimensions.

:returns: an int of at least 1.)doc";

// An empty shape has the empty product, 1, so a 0-d array holds one element. An extent of 0 makes
// the whole product 0: shape (2, 0) has no elements, and the DLPack export then passes a
// substitute pointer instead of the array's data.
inline constexpr const char *array_size = R"doc(Number of elements.

:returns: the product of the shape.)doc";

// Multiplied by the size, this gives the bytes the elements take: a 2x3 array of f64 has 6 * 8 =
// 48.
inline constexpr const char *array_itemsize = R"doc(Size of one element in bytes.

:returns: 4 for f32 and i32, 8 for f64 and i64, 1 for bool.)doc";

// The layout decides which index moves fastest through memory: a 2x3 array has strides (3, 1) in
// row-major order and (1, 2) in col-major order. It does not change the order in which iteration
// yields the elements, which stays row-major.
inline constexpr const char *array_layout = R"doc(Memory order of the elements.

:returns: ``"row-major"`` or ``"col-major"``.)doc";

// Unlike NumPy's .T this is no view: writing to the result leaves the original as it was. The
// message differs from the one transpose() raises, so code that matches on the text must tell the
// two apart.
inline constexpr const char *array_T = R"doc(Transpose of a 2-D array, as a new array.

:returns: the transposed copy.
:raises ValueError: ``.T requires 2-D`` for an array of another rank.)doc";

// ---- Array: protocol ------------------------------------------------------------

inline constexpr const char *array_len = R"doc(Extent of the first dimension.

:returns: ``shape[0]``.
:raises TypeError: ``len() of unsized object`` for a 0-d array.)doc";

// The number of elements decides, not the rank: shape (1, 1) has a truth value, shape (2,) raises
// TypeError and shape (2, 0) raises ValueError. NumPy raises ValueError for several elements as
// well, so code ported from it may catch the wrong type.
inline constexpr const char *array_bool = R"doc(Truth value of a one-element array (of any shape, 0-d included).

:returns: whether the element is non-zero.
:raises TypeError: ``the truth value of an array with more than one element is ambiguous``.
:raises ValueError: ``the truth value of an empty array is ambiguous``, as in NumPy.)doc";

inline constexpr const char *array_int = R"doc(Element of a one-element array as a Python int.

:returns: the element converted with ``int()``.
:raises TypeError: ``only arrays of one element can be converted to Python scalars``.)doc";

// A Python float has 53 bits of precision, so a large i64 element may be rounded: 2**53 + 1 comes
// back as 2**53.
inline constexpr const char *array_float = R"doc(Element of a one-element array as a Python float.

:returns: the element converted with ``float()``.
:raises TypeError: ``only arrays of one element can be converted to Python scalars``.)doc";

// This departs from NumPy, which yields rows, and from len(): a 2x3 array has length 2 but yields
// six items, in the order [0, 0], [0, 1], [0, 2], [1, 0] and so on. A 0-d array refuses iteration
// even though it has one element; a[()] reads that one.
inline constexpr const char *array_iter = R"doc(Iterate over every element, in row-major order.

:returns: an iterator of Python scalars (a 2x3 array yields six of them, not rows).
:raises TypeError: ``iteration over a 0-d array``.)doc";

// The example reads 5 because arange numbers the elements in row-major order: row 1, column 2 of a
// 2x3 array is element 1 * 3 + 2. Negative indices reach the same place, as in a[-1, -1]. A key
// with fewer ints than dimensions, such as a[0], leaves the remaining dimensions and so gives an
// array.
inline constexpr const char *array_getitem = R"doc(Read an element or a sub-array.

:param key: an int, a slice (step allowed, selecting nothing allowed) or a tuple of them, one
    per dimension at most; negative indices count from the end.
:returns: a Python scalar when every dimension is indexed by an int (``a[()]`` for an array of
    no dimensions), else a new array.
:raises IndexError: ``index out of bounds`` or ``too many indices``.
:raises TypeError: ``indices must be integers or slices``.

>>> a = mvn.arange(6).reshape((2, 3))
>>> a[1, 2]
5
>>> a[0].tolist()
[0, 1, 2])doc";

// Assignment is stricter about floats than creation: full(2, 7.0, dtype=mvn.i32) is accepted, but
// storing 7.0 in an i32 array raises. Ints are treated more loosely, since only the low 32 bits
// are kept: 2**32 + 5 is stored as 5 without an error.
inline constexpr const char *array_setitem = R"doc(Write one element in place.

:param key: an int or a tuple of ints addressing one element.
:param value: a bool, int or float, converted to the array's dtype.
:raises IndexError: ``index out of bounds`` or ``too many indices``.
:raises TypeError: ``slice assignment is not supported yet``, ``assignment value must be a scalar``
    or ``indices must be integers or slices``.
:raises RuntimeError: ``cannot convert ... to i32`` (naming the value and the dtype) for a value the
    dtype cannot hold: an int beyond 64 bits, any float for an integer dtype (unlike :func:`array` and
    :func:`full`, an assignment reads no float as an integer), a value other than True or False for
    bool. Ints within 64 bits keep their low bits in i32.)doc";

// The shape is added for empty arrays because the brackets alone cannot tell (2, 0) from (0, 3). A
// 1-D array needs no such help, as "[]" can only mean shape (0,).
inline constexpr const char *array_repr = R"doc(Show the array with its elements and dtype.

:returns: text such as ``array([1.0, 2.0], dtype=f64)``; a 0-d array shows its element
    (``array(2.0, dtype=f64)``), an empty one ``[]`` and, unless it is 1-D, its shape
    (``array([], shape=(2, 0), dtype=f64)``).)doc";

// Both texts are promised to be equal, so a change to the format described in array_repr applies
// to print() and str() too.
inline constexpr const char *array_str = R"doc(Show the array with its elements and dtype (the same text as ``repr``).

:returns: text such as ``array([1.0, 2.0], dtype=f64)``.)doc";

// The copy owns its memory, so later writes to either array do not show in the other. The entries
// for copy.copy and copy.deepcopy promise the same result.
inline constexpr const char *array_copy = R"doc(Copy the array.

:returns: a new array with the same dtype, shape and elements.)doc";

// The layout has to travel with the raw elements, because the same bytes mean different arrays: 1,
// 2, 3, 4 in shape (2, 2) is [[1, 2], [3, 4]] in row-major order and [[1, 3], [2, 4]] in col-major
// order. With protocol 5 the elements leave the pickle stream only if the caller supplies a buffer
// callback; otherwise pickle writes them in-band.
inline constexpr const char *array_reduce_ex =
    R"doc(Reduce the array for pickle: its dtype, shape, layout and raw elements.

:param protocol: the pickle protocol; from 5 the elements travel as an out-of-band buffer.
:returns: a tuple of a rebuild function and its arguments.
:raises TypeError: ``cannot pickle an Array that holds no array``.)doc";

// A shallow copy usually shares what it contains, but the elements are part of the array itself,
// so this one duplicates them.
inline constexpr const char *array_copy_dunder = R"doc(Copy the array for :func:`copy.copy`.

:returns: a new array with the same dtype, shape and elements.)doc";

// Ignoring the memo here does not lose shared references: copy.deepcopy records the result itself,
// so a list that holds one array twice is copied to a list that holds one new array twice.
inline constexpr const char *array_deepcopy = R"doc(Copy the array for :func:`copy.deepcopy`.

:param memo: the memo dictionary of ``copy.deepcopy`` (unused: arrays hold no objects).
:returns: a new array with the same dtype, shape and elements.)doc";

// This is the lenient conversion, where array and full refuse a float with a fraction. Worked
// cases: -1.9 becomes -1, NaN becomes -2147483648 in i32, and the i64 value 2**32 + 5 narrows to
// 5. None is no default here, unlike in the creation functions, where it means f64 or inference.
inline constexpr const char *array_astype = R"doc(Convert the elements to another dtype.

:param dtype: the target element type (a DType or one of its spellings).
:returns: a new array. Floats become integers by truncation toward zero; NaN and values
    out of the target's range become its most negative value, as NumPy gives on x86-64.
    Integers narrow by keeping their low bits.
:raises TypeError: ``astype() requires a dtype`` or
    ``dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_``.

>>> mvn.array([1.5, -2.5]).astype(mvn.i64).tolist()
[1, -2])doc";

// The shape goes through parse_shape, which the creation functions use too, hence the same
// messages. A negative extent is refused outright, so -1 does not stand for "work it out" as it
// does in NumPy. An extent of 0 passes the check in spite of the wording "must be positive".
inline constexpr const char *array_reshape = R"doc(Give the elements a new shape.

:param shape: an int or a sequence of ints, none negative (an empty one for no dimensions).
:returns: a new array holding the elements in the same order.
:raises TypeError: ``shape must be an int or a sequence of ints``.
:raises ValueError: ``dimensions must be positive`` for a negative extent, or for a size beyond what
    memory can address (``Array.reshape: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``Array.reshape: cannot allocate ...`` when the memory cannot be had.

>>> mvn.arange(6).reshape((3, 2)).shape
(3, 2))doc";

// Shape (2, 3) becomes (3, 2), and element [i, j] of the result is element [j, i] of the source.
// It gives what .T gives but names itself in the error.
inline constexpr const char *array_transpose = R"doc(Transpose a 2-D array.

:returns: a new array with rows and columns exchanged.
:raises ValueError: ``transpose() requires 2-D`` for an array of another rank.)doc";

// Python has no 32-bit float, so f32 elements are widened exactly and show their stored value: an
// f32 element of 0.1 appears as 0.10000000149011612.
inline constexpr const char *array_tolist = R"doc(Convert the array to nested Python lists.

:returns: nested lists of Python bool, int or float, as deep as the array's rank; the
    Python scalar itself for a 0-d array.)doc";

// NumPy calls this method when an Array is passed to functions such as numpy.asarray. Sharing
// needs an unchanged element type: going from f32 to f64 turns 4-byte elements into 8-byte ones,
// which cannot be done in the same memory, so copy=False raises there.
inline constexpr const char *array_array = R"doc(Lend the array's memory to NumPy (the ``__array__`` protocol).

:param dtype: a NumPy dtype to convert to, or None to keep the element type.
:param copy: None or False to share the memory where possible, True to copy.
:returns: a ``numpy.ndarray`` (NumPy must be installed; Morvane never imports it otherwise).
:raises ValueError: when ``copy=False`` and the conversion would need a copy.)doc";

// While the memory is shared, a write through the NumPy array changes this array as well, and the
// reverse. Pass copy=True for a snapshot that stays as it is.
inline constexpr const char *array_to_numpy = R"doc(Convert to a ``numpy.ndarray`` that shares the array's memory.

:param dtype: a NumPy dtype to convert to, or None to keep the element type.
:param copy: None or False to share the memory where possible, True to copy.
:returns: a ``numpy.ndarray`` (NumPy must be installed).
:raises ValueError: when ``copy=False`` and the conversion would need a copy.)doc";

// array_dlpack checks stream, max_version, dl_device, copy and then the rank, and the first
// failure is the one reported. Only the major number of max_version counts: (0, 8) gets the legacy
// capsule and (1, 0) the versioned one. A max_version or dl_device that is neither None nor a
// tuple of two ints raises TypeError too. The 129 in the quoted message is the smallest rank
// refused, one above kMaxDims. With copy=True the capsule alone owns the new array, so the
// consumer's writes do not reach this one.
inline constexpr const char *array_dlpack = R"doc(Export the array as a DLPack capsule (the ``__dlpack__`` protocol).

:param stream: must be None: the memory is on the CPU.
:param max_version: the highest DLPack version the consumer understands, or None.
:param dl_device: the device the consumer wants, or None; only the CPU ``(1, 0)`` works.
:param copy: None or False to share the memory, True to export a copy.
:returns: a ``dltensor`` capsule (``dltensor_versioned`` for consumers of version 1 or later).
:raises ValueError: ``__dlpack__(): stream must be None for an array in CPU memory``.
:raises BufferError: ``__dlpack__(): the array is in CPU memory and can only be exported there (1, 0)``,
    or ``__dlpack__(): cannot export an array of 129 dimensions (DLPack exchange supports at most 128)``.
:raises TypeError: ``__dlpack__(): copy must be None, True or False``.)doc";

// A consumer asks for the device before it requests a capsule, as from_dlpack does in
// check_device. The first number is the DLPack device type and the second the device's index; the
// export accepts exactly this pair as dl_device.
inline constexpr const char *array_dlpack_device = R"doc(Device of the array's memory, for DLPack consumers.

:returns: ``(1, 0)``: the CPU.)doc";

// Shapes (2, 3) and (3, 4) give (2, 4); the 3s are the inner dimensions that must agree.
// NotImplemented makes Python try the other operand's reflected method before it raises its own
// TypeError.
inline constexpr const char *array_matmul = R"doc(Matrix product (``a @ other``), as :func:`matmul`.

:param other: an Array of the same numeric dtype, or a sparse matrix.
:returns: a new array, or ``NotImplemented`` for another kind of operand.
:raises TypeError: ``matmul requires matching dtypes`` or ``matmul does not support bool arrays``.
:raises ValueError: ``matmul requires >=2-D`` or ``matmul inner dims mismatch``.)doc";

// Python calls this on the right-hand operand, after the left one has declined, and passes the
// left one as the argument. The order of the factors must be kept, since a matrix product does not
// commute: the result is other times this array.
inline constexpr const char *array_rmatmul = R"doc(Matrix product with the array on the right (``other @ a``).

:param other: an Array of the same numeric dtype.
:returns: a new array, or ``NotImplemented`` for another kind of operand.
:raises TypeError: ``matmul requires matching dtypes`` or ``matmul does not support bool arrays``.
:raises ValueError: ``matmul requires >=2-D`` or ``matmul inner dims mismatch``.)doc";

// ---- creation -----------------------------------------------------------------------

inline constexpr const char *array = R"doc(Create an array from data, always copying.

:param data: nested lists or tuples of bool, int and float (empty ones included), an
    object exporting a buffer (NumPy arrays and scalars, ``array.array``, memoryview),
    an Array, or a bool, int or float, which makes a 0-d array.
:param dtype: the element type; None infers it (bool, then i64, then f64 for nested
    sequences and scalars, f64 when there are no elements; the buffer's own type for buffers).
:returns: a new array.
:raises TypeError: ``expected a sequence, buffer, or morvane Array``,
    ``morvane arrays only support bool, int and float elements``, ``unsupported buffer format``,
    ``dtype must be one of mvn.f32, mvn.f64, mvn.i32, mvn.i64, mvn.bool_``
    or ``cannot convert non-integral float to integer dtype``.
:raises ValueError: ``ragged nested sequence`` or ``nested sequence is too deep``.
:raises RuntimeError: ``cannot convert ... to i64`` (naming the value and the dtype) for an int
    beyond 64 bits or a non-bool element of a bool array; ints within 64 bits keep their low bits in i32.
:raises OverflowError: ``cannot convert ... to i64`` for an unsigned buffer element of 2**63 or more.

>>> mvn.array([[1, 2], [3, 4]])
array([[1, 2], [3, 4]], dtype=i64)
>>> mvn.array([1, 2], dtype=mvn.f32).dtype
dtype('f32'))doc";

// Returning the same object means that the result may alias the argument: after b =
// mvn.asarray(a), writing b[0] changes a. Use array when a separate copy is needed. Asking for
// another dtype, such as f32 for an f64 array, makes a new one.
inline constexpr const char *asarray = R"doc(Convert data to an array, without copying an Array of the requested dtype.

:param data: as for :func:`array`.
:param dtype: the element type, or None to keep or infer it.
:returns: ``data`` itself when it is an Array of that dtype, else a new array.
:raises TypeError: as :func:`array`.
:raises ValueError: as :func:`array`.

>>> a = mvn.zeros(3)
>>> mvn.asarray(a) is a
True)doc";

// The device is checked first, so a tensor elsewhere is refused with BufferError before its
// producer makes a capsule. The capsule is then requested with max_version, and once more without
// it if the producer raises TypeError. Element types are refused by name, for example "unsupported
// DLPack dtype complex128". Strides that reach further than memory can address raise ValueError.
// Since the elements are copied, the result does not depend on the producer's memory afterwards.
inline constexpr const char *from_dlpack = R"doc(Copy a DLPack tensor of another library into a new array.

:param x: an object with ``__dlpack__`` and ``__dlpack_device__`` (NumPy arrays, PyTorch
    tensors, ...) whose memory is on the CPU, with one of the five element types.
:returns: a new array holding a copy of the tensor.
:raises TypeError: ``from_dlpack() expects an object with __dlpack__ and __dlpack_device__ methods``,
    ``__dlpack_device__() must return a tuple of two ints`` or
    ``__dlpack__() did not return an unused DLPack capsule of at most 128 dimensions``.
:raises ValueError: ``from_dlpack(): the tensor has a negative extent``, or for an empty tensor.)doc";

// The shape is parsed before the dtype, so a bad shape is reported first when both are wrong. No
// fill is run: fresh storage is zero bytes already, and filled() recognises that the wanted
// element has that representation. An extent of 0 is accepted, so zeros((2, 0)) is an array
// without elements. The function name given to allocating_for is what puts "zeros:" in front of
// the allocation messages.
inline constexpr const char *zeros = R"doc(Create an array filled with zeros.

:param shape: an int or a sequence of ints, none negative (an empty one for no dimensions).
:param dtype: the element type; None means f64.
:returns: a new array.
:raises TypeError: ``shape must be an int or a sequence of ints``.
:raises ValueError: ``dimensions must be positive`` for a negative extent, or for a size beyond what
    memory can address (``zeros: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``zeros: cannot allocate ...`` when the memory cannot be had.

>>> mvn.zeros((2, 3)).shape
(2, 3))doc";

// It shares its path with zeros, but 1 is not all zero bytes in any of the element types, so the
// storage is taken uninitialised and then written once, by the fill.
inline constexpr const char *ones = R"doc(Create an array filled with ones.

:param shape: an int or a sequence of ints, none negative (an empty one for no dimensions).
:param dtype: the element type; None means f64.
:returns: a new array.
:raises TypeError: ``shape must be an int or a sequence of ints``.
:raises ValueError: ``dimensions must be positive`` for a negative extent, or for a size beyond what
    memory can address (``ones: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``ones: cannot allocate ...`` when the memory cannot be had.

>>> mvn.ones(3, dtype=mvn.i32).tolist()
[1, 1, 1])doc";

// The call takes the same path as zeros and differs only in the name used in messages. As the
// zeros are documented, callers may depend on them; switching to uninitialised storage to save
// time would break this promise.
inline constexpr const char *empty = R"doc(Create an array without choosing its values (they are zeros).

:param shape: an int or a sequence of ints, none negative (an empty one for no dimensions).
:param dtype: the element type; None means f64.
:returns: a new array.
:raises TypeError: ``shape must be an int or a sequence of ints``.
:raises ValueError: ``dimensions must be positive`` for a negative extent, or for a size beyond what
    memory can address (``empty: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``empty: cannot allocate ...`` when the memory cannot be had.)doc";

// The inferred type follows the kind of the value: 7 gives i64, 7.0 gives f64 and True gives bool.
// An explicit dtype takes precedence, and the value is converted before any memory is requested:
// for i32, 7.0 becomes 7, while 7.5 raises "cannot convert non-integral float to i32". A fill of
// -0.0 is really written, because its bytes are not all zero even though it equals zero.
inline constexpr const char *full = R"doc(Create an array filled with one value.

:param shape: an int or a sequence of ints, none negative (an empty one for no dimensions).
:param fill_value: a bool, int or float.
:param dtype: the element type; None infers it from the value (bool, i64 or f64).
:returns: a new array.
:raises TypeError: ``full(): fill value must be a scalar`` or ``shape must be an int or a sequence of ints``.
:raises ValueError: ``dimensions must be positive`` for a negative extent, or for a size beyond what
    memory can address (``full: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``full: cannot allocate ...`` when the memory cannot be had.

>>> mvn.full(2, 7).tolist()
[7, 7])doc";

inline constexpr const char *arange = R"doc(Create a 1-D array of evenly spaced values in ``[start, stop)``.

:param start: the first value; alone, it is the stop and the start is 0.
:param stop: the end, excluded.
:param step: the spacing (default 1).
:returns: a new i64 array when all arguments are ints, else f64.
:raises TypeError: ``arange arguments must be numbers``.
:raises ValueError: ``arange step cannot be 0``, for an empty range, or for a length beyond what
    memory can address (``arange: cannot allocate an array of shape ... and type ... (...)``).
:raises MemoryError: ``arange: cannot allocate ...`` when the memory cannot be had.

>>> mvn.arange(5).tolist()
[0, 1, 2, 3, 4]
>>> mvn.arange(0.0, 1.0, 0.25).tolist()
[0.0, 0.25, 0.5, 0.75])doc";

// ---- products -----------------------------------------------------------------------

inline constexpr const char *matmul = R"doc(Matrix product of two arrays of one numeric dtype.

:param A: an array of at least 2 dimensions (leading dimensions are batched).
:param B: an array of at least 2 dimensions with ``B.shape[-2] == A.shape[-1]``.
:returns: a new array.
:raises TypeError: ``matmul expected arrays``, ``matmul requires matching dtypes`` or
    ``matmul does not support bool arrays``.
:raises ValueError: ``matmul requires >=2-D`` or ``matmul inner dims mismatch``.

>>> A = mvn.array([[1.0, 2.0], [3.0, 4.0]])
>>> mvn.matmul(A, A).tolist()
[[7.0, 10.0], [15.0, 22.0]])doc";

// The last dimension of A is summed away and the leading ones are kept: A of shape (5, 2, 3) with
// x of length 3 gives shape (5, 2).
inline constexpr const char *matvec = R"doc(Matrix-vector product.

:param A: an array of at least 2 dimensions.
:param x: a vector of length ``A.shape[-1]`` with the same numeric dtype.
:returns: a new array of shape ``A.shape[:-1]``.
:raises TypeError: ``matvec expected arrays``, ``matvec requires matching dtypes`` or
    ``matvec does not support bool arrays``.
:raises ValueError: ``matvec: A must be >=2-D`` or ``matvec inner dims``.)doc";

// The result is a plain Python number, not a 0-d array, and follows the dtype: int for integer
// arrays, float for float ones. The example is 1 * 3 + 2 * 4 = 11.
inline constexpr const char *dot = R"doc(Inner product of two 1-D arrays of one numeric dtype.

:param a: a 1-D array.
:param b: a 1-D array of the same length and dtype.
:returns: a Python int or float.
:raises TypeError: ``dot expected arrays``, ``dot requires matching dtypes`` or ``dot does not support bool arrays``.
:raises ValueError: ``dot requires 1-D`` or ``dot size mismatch``.

>>> mvn.dot(mvn.array([1.0, 2.0]), mvn.array([3.0, 4.0]))
11.0)doc";

// Here p=0 selects the infinity norm, as the quoted message says, whereas NumPy's order 0 counts
// the non-zero elements. For [3, -4] the results are 5 with p=2, 7 with p=1 and 4 with p=0.
inline constexpr const char *norm = R"doc(Norm of a 1-D array.

:param a: a 1-D array.
:param p: 2 (Euclidean), 1 (sum of magnitudes) or 0 (largest magnitude).
:returns: a float.
:raises TypeError: ``norm: p must be an int``.
:raises ValueError: ``norm requires 1-D`` or ``norm: only p=0(inf),1,2``.

>>> mvn.norm(mvn.array([3.0, 4.0]))
5.0)doc";

// A 2x3 matrix gives two elements, [0, 0] and [1, 1]; the third column has no diagonal entry.
// Applied to the result of diag it returns the original vector.
inline constexpr const char *diagonal = R"doc(Main diagonal of a 2-D array.

:param A: a 2-D array.
:returns: a new 1-D array of length ``min(A.shape)``.
:raises ValueError: ``diagonal requires 2-D``.)doc";

// NumPy's diag works in both directions, but here the opposite one is the separate function
// diagonal. The result is dense, so memory grows with the square of the length: 10,000 values of
// f64 need 10**8 elements, or 800 MB.
inline constexpr const char *diag = R"doc(Square matrix with a vector on its diagonal.

:param d: a 1-D array.
:returns: a new 2-D array, zero off the diagonal.
:raises ValueError: ``diag requires 1-D``.)doc";

// ---- factorisations ---------------------------------------------------------------------

inline constexpr const char *lu = R"doc(LU factorisation with partial pivoting.

:param A: a square 2-D numeric array.
:returns: ``(L, U, perm)``: lower triangular L and upper triangular U of A's dtype and the
    row permutation ``perm`` (an i64 array) that ``L @ U`` reproduces.
:raises TypeError: ``lu does not support bool arrays``.
:raises ValueError: ``lu requires 2-D`` or ``lu requires square``.

>>> L, U, perm = mvn.lu(mvn.array([[1.0, 2.0], [3.0, 4.0]]))
>>> perm.tolist()
[1, 0])doc";

// For integer dtypes the exact solution is rounded toward zero, so A @ x need not reproduce b: 2 x
// = 3 has the solution 1.5 and returns 1. Convert to f64 first when fractions matter. Some
// messages begin with "lu" because they concern the shape of A as the factorisation requires it.
inline constexpr const char *solve = R"doc(Solve the linear system ``A x = b``.

:param A: a square 2-D array, f32, f64, i32 or i64.
:param b: a vector of length ``n`` or an ``n x k`` array with the same dtype as ``A``.
:returns: a new array ``x`` with the shape of ``b``.
:raises TypeError: ``solve expected arrays``, ``solve requires matching dtypes`` or
    ``solve does not support bool arrays``.
:raises ValueError: ``lu requires 2-D``, ``lu requires square``, ``solve: b size mismatch`` or
    ``solve: b shape mismatch``.
:raises RuntimeError: ``solve: singular matrix``.
:raises OverflowError: for i32 and i64, ``solve: an entry of the solution does not fit i32``
    (or ``i64``): the exact solution, truncated toward zero, is outside the dtype's range.

>>> A = mvn.array([[2.0, 0.0], [0.0, 4.0]])
>>> mvn.solve(A, mvn.array([2.0, 8.0])).tolist()
[1.0, 2.0])doc";

// The singular and overflow messages carry the prefix "solve", not "inverse", so a caller that
// matches on the text has to look for that.
inline constexpr const char *inverse = R"doc(Inverse of a square matrix.

:param A: a square 2-D numeric array.
:returns: a new array ``A^-1``.
:raises TypeError: ``inverse does not support bool arrays``.
:raises ValueError: ``inverse requires square 2-D``.
:raises RuntimeError: ``solve: singular matrix``.
:raises OverflowError: for i32 and i64, ``solve: an entry of the solution does not fit i32``
    (or ``i64``).)doc";

// A singular matrix is an ordinary case here and gives zero, where solve and inverse raise. For
// the example, partial pivoting swaps the rows once and leaves the pivots 3 and 2 - 4/3 = 2/3;
// their product 2 is negated for the swap, which agrees with 1 * 4 - 2 * 3 = -2.
inline constexpr const char *det = R"doc(Determinant of a square matrix.

:param A: a square 2-D numeric array.
:returns: a Python int or float, after A's dtype (zero for a singular matrix).
:raises TypeError: ``det does not support bool arrays``.
:raises ValueError: ``lu requires 2-D`` or ``lu requires square``.
:raises OverflowError: for i32 and i64, ``integer elimination exceeds 128 bits`` when the exact
    determinant or an intermediate of its elimination needs more than 128 bits.

>>> mvn.det(mvn.array([[1.0, 2.0], [3.0, 4.0]]))
-2.0)doc";

// The tolerance is absolute, not relative to the matrix, so scaling matters: with tol=1e-3, pivots
// of 1 and 1e-4 count as rank 1, but the same matrix multiplied by 1000 has rank 2. A pivot
// exactly equal to tol counts as zero.
inline constexpr const char *rank = R"doc(Numerical rank of a matrix.

:param A: a 2-D numeric array.
:param tol: pivots of magnitude up to this count as zero; a non-negative finite number.
:returns: an int.
:raises TypeError: ``rank does not support bool arrays``.
:raises ValueError: ``rank: tol must be a non-negative finite number``, ``rank requires 2-D`` or
    ``lu requires square``.)doc";

// A matrix with more columns than rows is refused; its transpose meets the requirement. Dependent
// columns raise an error and do not return an R with zeros on its diagonal. A column of zeros is
// the simplest such case.
inline constexpr const char *qr = R"doc(QR factorisation by Householder reflections.

:param A: a 2-D numeric array with at least as many rows as columns.
:returns: ``(Q, R)`` with orthonormal columns in Q and upper triangular R, ``A == Q @ R``.
:raises TypeError: ``qr does not support bool arrays``.
:raises ValueError: ``qr requires 2-D`` or ``qr requires m>=n``.
:raises RuntimeError: ``qr: rank-deficient column``.)doc";

// For [[4, 2], [2, 5]] the factor is [[2, 0], [1, 2]]: 2 * 2 = 4, 1 * 2 = 2 and 1 * 1 + 2 * 2 = 5.
// The matrix [[1, 2], [2, 1]] fails, since its second pivot would be the square root of 1 - 4 =
// -3.
inline constexpr const char *cholesky = R"doc(Cholesky factor of a symmetric positive-definite matrix.

:param A: a square 2-D numeric array.
:returns: lower triangular L with ``A == L @ L.T``.
:raises TypeError: ``cholesky does not support bool arrays``.
:raises ValueError: ``cholesky requires 2-D`` or ``cholesky requires square``.
:raises RuntimeError: ``cholesky: not positive-definite``.)doc";

// No order is promised for the eigenvalues, which is why the example sorts them. Column k of the
// vectors belongs to value k, so both must be reordered together. Symmetry is assumed and no error
// is listed for its absence, so it is up to the caller to ensure it.
inline constexpr const char *eig = R"doc(Eigenvalues and eigenvectors of a symmetric matrix (Jacobi rotations).

:param A: a square 2-D float array (f32 or f64), taken as symmetric.
:returns: ``(values, vectors)``: the eigenvalues and the matching eigenvectors as columns.
:raises TypeError: ``eig requires a float array (f32 or f64)``.
:raises ValueError: ``eig_sym requires 2-D`` or ``eig_sym requires square``.

>>> values, vectors = mvn.eig(mvn.array([[2.0, 0.0], [0.0, 1.0]]))
>>> sorted(values.tolist())
[1.0, 2.0])doc";

// The third result is already transposed, so the right singular vectors are its rows and it is
// multiplied as it is. S is a vector and has to pass through diag before it can enter a matrix
// product. For floats the stated equality holds up to rounding.
inline constexpr const char *svd = R"doc(Singular value decomposition.

:param A: a 2-D float array (f32 or f64).
:returns: ``(U, S, Vt)`` with the singular values in S and ``A == U @ diag(S) @ Vt``.
:raises TypeError: ``svd requires a float array (f32 or f64)``.
:raises ValueError: ``svd requires 2-D``.)doc";

// ---- sparse ---------------------------------------------------------------------------

inline constexpr const char *csr_class = R"doc(Sparse matrix in compressed sparse row format (f32, f64, i32 or i64).

Built from a dense 2-D array (zeros dropped) or with :meth:`from_coo`.

>>> S = mvn.CsrMatrix(mvn.array([[1.0, 0.0], [0.0, 2.0]]))
>>> S.nnz, S.shape
(2, (2, 2)))doc";

// In the example, column 0 holds 1.0 and 3.0 and column 1 holds 2.0, so the pointers step from 0
// to 2 to 3. Compressed by rows, the same matrix would have the pointers 0, 1, 3.
inline constexpr const char *csc_class = R"doc(Sparse matrix in compressed sparse column format (f32, f64, i32 or i64).

Built from a dense 2-D array (zeros dropped) or with :meth:`from_coo`.

>>> S = mvn.CscMatrix(mvn.array([[1.0, 0.0], [3.0, 2.0]]))
>>> S.col_ptr.tolist()
[0, 2, 3])doc";

// One text serves both sparse classes, which is why it quotes a message for each of them.
inline constexpr const char *sparse_init = R"doc(Compress a dense 2-D matrix, dropping its zeros.

:param data: a 2-D Array, buffer or nested sequence.
:param dtype: the element type, or None to keep the data's.
:raises TypeError: ``sparse matrices do not support bool entries`` or a 2-D requirement
    (``csr_matrix() requires a 2-D array``, ``csc_matrix() requires a 2-D array``).)doc";

inline constexpr const char *sparse_from_coo = R"doc(Build a matrix from coordinate triplets; duplicates are summed.

:param rows: the number of rows, an int from 0 to 2**64 - 1.
:param cols: the number of columns, the same.
:param row_ind: the row of each entry (list, tuple or 1-D array of ints).
:param col_ind: the column of each entry.
:param values: the value of each entry (list, tuple, buffer or 1-D array).
:param drop_zeros: whether entries that sum to zero are left out.
:returns: a new sparse matrix.
:raises TypeError: ``indices must be a list/tuple/array of ints`` (also for an item that is no int),
    ``sparse matrices do not support bool entries``, or ``CsrMatrix.from_coo: rows must be an int from
    0 to 2**64 - 1`` (likewise for ``cols`` and for CscMatrix).
:raises ValueError: ``COO triplet arrays must have equal length``, ``indices must be non-negative``,
    ``index arrays must be 1-D``, or for a shape whose storage exceeds what memory can address
    (``CsrMatrix.from_coo: cannot allocate a CSR matrix of shape ... and type ... (...)``).
:raises MemoryError: ``CsrMatrix.from_coo: cannot allocate ...`` when the memory cannot be had.
:raises IndexError: ``CsrMatrix::from_coo index out of bounds`` or ``CscMatrix::from_coo index out of bounds``.

>>> S = mvn.CsrMatrix.from_coo(2, 2, [0, 1, 1], [0, 1, 1], [1.0, 2.0, 3.0])
>>> S.to_dense().tolist()
[[1.0, 0.0], [0.0, 5.0]])doc";

// Bool cannot occur, because construction from dense data and from triplets both refuse it.
inline constexpr const char *sparse_dtype = R"doc(Element type of the stored values.

:returns: f32, f64, i32 or i64.)doc";

inline constexpr const char *sparse_shape = R"doc(Number of rows and columns.

:returns: ``(rows, cols)``.)doc";

inline constexpr const char *sparse_rows = R"doc(Number of rows.

:returns: an int.)doc";

inline constexpr const char *sparse_cols = R"doc(Number of columns.

:returns: an int.)doc";

// This counts what is stored, not what is non-zero: zeros kept by from_coo without drop_zeros are
// included.
inline constexpr const char *sparse_nnz = R"doc(Number of stored entries.

:returns: an int.)doc";

// A row without entries repeats the pointer before it, and the last pointer equals nnz. For [[1,
// 0], [3, 2]] the pointers are 0, 1, 3, so row 1 owns the entries 1 and 2. The array is a copy,
// and writing to it does not alter the matrix.
inline constexpr const char *csr_row_ptr =
    R"doc(Row pointers: the entries of row ``i`` are at ``row_ptr[i]:row_ptr[i + 1]``.

:returns: a new i64 array of length ``rows + 1``.)doc";

// Entry k of this array belongs to entry k of the values; the row follows from the row pointers.
// For [[1, 0], [3, 2]], read row by row, the columns are 0, 0, 1.
inline constexpr const char *csr_col_ind = R"doc(Column index of each stored entry.

:returns: a new i64 array of length ``nnz``.)doc";

// The mirror image of the row pointers: a column without entries repeats the pointer before it,
// and the number of entries in column j is the difference of two neighbours.
inline constexpr const char *csc_col_ptr =
    R"doc(Column pointers: the entries of column ``j`` are at ``col_ptr[j]:col_ptr[j + 1]``.

:returns: a new i64 array of length ``cols + 1``.)doc";

// Entry k of this array belongs to entry k of the values, here grouped by column. For [[1, 0], [3,
// 2]] the rows are 0, 1, 1: two entries from column 0, then one from column 1.
inline constexpr const char *csc_row_ind = R"doc(Row index of each stored entry.

:returns: a new i64 array of length ``nnz``.)doc";

// Storage order means row by row for a CsrMatrix and column by column for a CscMatrix, so the
// values make sense only together with the pointers and indices of the same matrix.
inline constexpr const char *sparse_values = R"doc(Stored values, in storage order.

:returns: a new array of length ``nnz`` (an array of one zero when there are none).)doc";

// No entries need reordering: what compresses the rows of a matrix compresses the columns of its
// transpose, so the row pointers serve as column pointers and the column indices as row indices.
inline constexpr const char *csr_T = R"doc(Transpose, sharing no memory with this matrix.

:returns: a CscMatrix holding the same arrays, read by columns.)doc";

// The reverse of the CSR case, so transposing twice leads back to the class one started from.
inline constexpr const char *csc_T = R"doc(Transpose, sharing no memory with this matrix.

:returns: a CsrMatrix holding the same arrays, read by rows.)doc";

// The cost depends on the shape and not on the number of entries: a 100,000 x 100,000 matrix of
// f64 needs 80 GB even when almost nothing is stored.
inline constexpr const char *sparse_to_dense = R"doc(Expand to a dense 2-D array.

:returns: a new row-major array with zeros where nothing is stored.
:raises ValueError: ``CsrMatrix.to_dense: cannot allocate an array of shape ... and type ... (...)``
    when rows x cols elements exceed what memory can address.
:raises MemoryError: the same message when the memory cannot be had.)doc";

// A conversion keeps the matrix and regroups its entries, whereas the transpose keeps the arrays
// and changes the matrix: a 2x3 matrix stays 2x3 here.
inline constexpr const char *sparse_to_csr = R"doc(Convert to compressed sparse row format.

:returns: a new CsrMatrix.)doc";

// Choose this over the transpose when the same matrix is needed in column order; the shape and
// each element's position stay the same.
inline constexpr const char *sparse_to_csc = R"doc(Convert to compressed sparse column format.

:returns: a new CscMatrix.)doc";

// A negative index has the extent added: on the 2x2 example -1 means 1, so at(-1, -1) reads the
// same 2.0 as at(1, 1), while -3 is still out of bounds. A stored zero and an absent entry both
// read as zero, so the result does not tell them apart.
inline constexpr const char *sparse_at = R"doc(Read one element, stored or not.

:param i: the row (negative counts from the end).
:param j: the column (negative counts from the end).
:returns: the value as a Python int or float (zero where nothing is stored).
:raises IndexError: ``CsrMatrix::at OOB`` or ``CscMatrix::at OOB``.
:raises TypeError: ``CsrMatrix.at: i must be an int`` (or ``j``, or ``CscMatrix``).

>>> S = mvn.CsrMatrix(mvn.array([[1.0, 0.0], [0.0, 2.0]]))
>>> S.at(1, 1), S.at(-1, -1), S.at(0, -1)
(2.0, 2.0, 0.0))doc";

// What the conjugate-gradient solves share after their right-hand side: the
// options, the result, the errors and the warning.
#define MORVANE_CG_REST_DOC                                                                                    \
    ":param rtol: stop once the residual is this small relative to ``b``.\n"                                   \
    ":param maxiter: the largest number of iterations.\n"                                                      \
    ":returns: a new array ``x``.\n"                                                                           \
    ":raises TypeError: ``cg_solve requires matching dtypes``, ``cg_solve does not support bool arrays``\n"    \
    "    or ``cg_solve: maxiter must be an int``.\n"                                                           \
    ":raises ValueError: ``cg_solve requires square``, ``cg_solve: b size mismatch``,\n"                       \
    "    ``cg_solve: rtol must be a positive finite number`` or ``cg_solve: maxiter must not be negative``.\n" \
    "\n"                                                                                                       \
    "A solve that stops short of ``rtol`` still returns its last iterate and warns with a\n"                   \
    "``RuntimeWarning``: ``cg_solve reached the iteration limit (...) without converging; relative\n"          \
    "residual ...`` or ``cg_solve stopped at a breakdown (p.Ap vanished) ...``. Make warnings errors\n"        \
    "where an unconverged answer must not pass."

// The compiler joins adjacent literals, raw and ordinary alike. The raw part has to end with a
// line break, or the first parameter of the shared text would run on from the description of b.
inline constexpr const char *sparse_solve =
    R"doc(Solve ``A x = b`` for this symmetric positive-definite matrix by conjugate gradients.

:param b: the right-hand side, a vector of length ``rows`` with the matrix's dtype.
)doc" MORVANE_CG_REST_DOC;

// The rank of a dense operand carries over: a 2x3 matrix times a vector of length 3 gives a vector
// of length 2, and times a 3x4 array gives a 2x4 one. Only a product of two sparse matrices stays
// sparse.
inline constexpr const char *sparse_matmul =
    R"doc(Product with a dense vector or matrix, or with another sparse matrix (``S @ other``).

:param other: a 1-D or 2-D array (or buffer, list, tuple) of the same dtype, or a sparse matrix.
:returns: a new dense array, or a new CsrMatrix for a sparse operand; ``NotImplemented`` for another kind.
:raises TypeError: ``sparse @ dense: dense operand must be 1-D or 2-D``, ``sparse @ dense requires matching dtypes``
    or ``sparse @ dense does not support bool arrays``.
:raises ValueError: ``CsrMatrix::matvec: x must have length cols`` or ``CsrMatrix::matmul: inner dims mismatch``.)doc";

// Here the dense operand's columns must match this matrix's rows: shape (4, 2) times a 2x3 matrix
// gives (4, 3). Vectors are not accepted on this side, although sparse_matmul takes them on the
// other.
inline constexpr const char *sparse_rmatmul = R"doc(Product of a dense matrix with this one (``other @ S``).

:param other: a 2-D array (or buffer, list, tuple) of the same dtype.
:returns: a new dense array, or ``NotImplemented`` for another kind of operand.
:raises TypeError: ``dense @ sparse requires a 2-D dense array`` or ``dense @ sparse requires matching dtypes``.
:raises ValueError: ``CsrMatrix::matmul: inner dims mismatch``.)doc";

// When an operand sets __array_ufunc__ to None, NumPy's operators return NotImplemented, and
// Python goes on to the reflected method. Without it, NumPy would try to handle ndarray @ S itself
// and __rmatmul__ would not be reached.
inline constexpr const char *sparse_array_ufunc =
    R"doc(None: NumPy leaves ``@`` and the other operators with a NumPy operand to this class.

:returns: None.)doc";

// The shape cannot be left out: CSR pointers reveal the number of rows, but trailing columns
// without entries leave no trace in the three arrays. The same holds for trailing rows in CSC.
inline constexpr const char *sparse_reduce = R"doc(Reduce the matrix for pickle: its shape, dtype and three arrays.

:returns: a tuple of a rebuild function and its arguments.)doc";

// The three arrays belong to the matrix, so even this shallow copy shares none of its entries with
// the source.
inline constexpr const char *sparse_copy = R"doc(Copy the matrix for :func:`copy.copy`.

:returns: a new matrix with the same entries.)doc";

// As for arrays, the memo can be ignored, because numbers hold no references to follow and
// copy.deepcopy records the finished copy itself.
inline constexpr const char *sparse_deepcopy = R"doc(Copy the matrix for :func:`copy.deepcopy`.

:param memo: the memo dictionary of ``copy.deepcopy`` (unused).
:returns: a new matrix with the same entries.)doc";

inline constexpr const char *sparse_repr = R"doc(Show the shape, dtype and number of stored entries.

:returns: text such as ``csr_matrix(2 x 2, nnz=2)``.)doc";

// The exact solution of the example is (1/11, 7/11): 4/11 + 7/11 = 1 and 1/11 + 21/11 = 2. The
// output is rounded because the iteration stops at a tolerance and the last digits are not fixed.
// The shared text ends without a line break, so the literal after it begins with two: one ends the
// paragraph, the other leaves the blank line that sets off the example.
inline constexpr const char *cg_solve =
    R"doc(Solve ``A x = b`` for a symmetric positive-definite CSR matrix by conjugate gradients.

:param A: a square CsrMatrix.
:param b: the right-hand side, a vector of length ``A.rows`` with the matrix's dtype.
)doc" MORVANE_CG_REST_DOC R"doc(

>>> A = mvn.CsrMatrix(mvn.array([[4.0, 1.0], [1.0, 3.0]]))
>>> x = mvn.cg_solve(A, mvn.array([1.0, 2.0]))
>>> [round(v, 6) for v in x.tolist()]
[0.090909, 0.636364])doc";

#undef MORVANE_CG_REST_DOC

// ---- threads ------------------------------------------------------------------------------

inline constexpr const char *set_num_threads = R"doc(Set how many threads parallel work uses, this thread included.

:param n: an int of at least 1.
:raises TypeError: ``set_num_threads: n must be an int``.
:raises ValueError: ``set_num_threads: n must be at least 1``.
:raises OverflowError: ``set_num_threads: n is too large``.)doc";

// The count includes the calling thread, as in set_num_threads, so 1 means that it works alone.
inline constexpr const char *get_num_threads = R"doc(Number of threads parallel work uses.

:returns: an int of at least 1 (the number of cores unless changed).)doc";

// The example tests membership because the answer depends on the machine. The promise of identical
// bits binds each kernel: a change in the order of a sum or in the use of fused multiply-add on
// one instruction set must be matched on the others.
inline constexpr const char *instruction_set = R"doc(The instruction set the compute kernels run on.

It is chosen once per process, as the widest set that both the processor and the
operating system support. Every instruction set gives the same results, bit for bit;
only the speed differs.

:returns: ``"AVX-512"``, ``"AVX2"`` (with FMA) or ``"portable"`` (plain C++, as on aarch64).

>>> mvn.instruction_set() in ("AVX-512", "AVX2", "portable")
True)doc";

}  // namespace morvane::py::doc
