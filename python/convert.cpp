// Python objects to arrays: operands, nested sequences, buffers and Arrays.

#include <vector>

#include "bindings.h"
#include "buffer_import.h"

namespace morvane::py {

template <class T>
static MvnArray one_element(storage_t<T> value) {
    Array<T> a(std::size_t(1));
    a.data()[0] = value;
    return a;
}

std::optional<Operand> to_array_operand(nb::handle obj) {
    if (is_array(obj)) return Operand::borrow(*nb::inst_ptr<MvnArray>(obj));
    const ScalarKind kind = scalar_kind(obj);
    if (kind == ScalarKind::None) return std::nullopt;
    nb::object value = python_scalar(obj, kind);
    switch (kind) {
        case ScalarKind::Bool: return Operand::own(one_element<std::int32_t>(value.ptr() == Py_True ? 1 : 0));
        case ScalarKind::Int: return Operand::own(one_element<std::int64_t>(read_int64(value)));
        default: return Operand::own(one_element<double>(read_double(value)));
    }
}

// ---- nested sequences -----------------------------------------------------------

namespace {

bool is_sequence(PyObject *o) { return PyList_Check(o) || PyTuple_Check(o); }

/// Nesting deeper than this is refused; the scan itself needs no native
/// recursion, so the limit only stops self-containing lists.
constexpr std::size_t kMaxNesting = 32768;

/// Which kinds of Python scalar the leaves of nested input are.
struct LeafKinds {
    bool saw_bool = false, saw_int = false, saw_float = false;

    /// The element type the leaves make without a dtype: the widest floating
    /// type if any is a float, else the widest integer type if any is an int,
    /// else bool; no leaves at all make floats, as in NumPy.
    DType element_type() const {
        const NumberKind kind = saw_float || !(saw_int || saw_bool) ? NumberKind::Float
                                : saw_int                           ? NumberKind::Integer
                                                                    : NumberKind::Bool;
        return row_for(kind).code;
    }
};

constexpr FloatToInteger kNestedFloats{"cannot convert non-integral float to integer dtype"};

/// First pass over nested lists/tuples: the shape, and every leaf (with a
/// reference held, since a sequence subclass may run Python code while scanned).
/// Depth-first with an explicit stack, so deep input cannot exhaust the C stack.
class NestedScan : public LeafKinds {
public:
    Shape shape;
    std::vector<PyObject *> leaves;

    ~NestedScan() {
        for (PyObject *o : leaves) Py_DECREF(o);
    }

    void scan(nb::handle root) {
        if (!is_sequence(root.ptr())) throw nb::type_error("expected list or tuple of numbers");
        std::vector<Frame> stack;
        enter(stack, nb::borrow(root));
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.length) {
                stack.pop_back();
                continue;
            }
            nb::object item = frame.item(frame.next++);
            const std::size_t depth = stack.size() - 1;
            const bool nested = is_sequence(item.ptr());
            mark(depth, nested);
            if (nested) {
                if (stack.size() >= kMaxNesting) throw nb::value_error("nested sequence is too deep");
                enter(stack, std::move(item));
                continue;
            }
            const ScalarKind kind = scalar_kind(item);
            switch (kind) {
                case ScalarKind::Bool: saw_bool = true; break;
                case ScalarKind::Int: saw_int = true; break;
                case ScalarKind::Float: saw_float = true; break;
                default: throw nb::type_error("morvane arrays only support bool, int and float elements");
            }
            // Kept as Python's own scalar, which the leaf readers understand.
            nb::object leaf = python_scalar(item, kind);
            leaves.push_back(leaf.ptr());
            leaf.release();
        }
    }

private:
    /// A sequence being walked.
    struct Frame {
        nb::object seq;
        Py_ssize_t length, next;

        nb::object item(Py_ssize_t i) const {
            PyObject *s = seq.ptr();
            // Exact tuples and lists run no Python code on access, but a list may
            // shrink while another item's code runs: re-check its size.
            if (PyTuple_CheckExact(s)) return nb::borrow(PyTuple_GET_ITEM(s, i));
            if (PyList_CheckExact(s)) {
                if (i >= PyList_GET_SIZE(s)) throw nb::value_error("ragged nested sequence");
                return nb::borrow(PyList_GET_ITEM(s, i));
            }
            PyObject *o = PySequence_GetItem(s, i);
            if (!o) throw nb::python_error();
            return nb::steal(o);
        }
    };

    void enter(std::vector<Frame> &stack, nb::object seq) {
        const std::size_t depth = stack.size();
        Py_ssize_t n = PySequence_Size(seq.ptr());
        if (n < 0) throw nb::python_error();
        if (depth == shape.size()) {
            shape.resize(depth + 1, static_cast<std::size_t>(n));
            item_kinds_.resize(depth + 1, Unknown);
        } else if (shape[depth] != static_cast<std::size_t>(n)) {
            throw nb::value_error("ragged nested sequence");
        }
        stack.push_back(Frame{std::move(seq), n, 0});
    }

    enum ItemKind { Unknown, Scalars, Sequences };
    std::vector<ItemKind> item_kinds_;

    /// All items at one depth are sequences, or all are scalars.
    void mark(std::size_t depth, bool nested) {
        ItemKind kind = nested ? Sequences : Scalars;
        if (item_kinds_[depth] == Unknown) item_kinds_[depth] = kind;
        else if (item_kinds_[depth] != kind) throw nb::value_error("ragged nested sequence");
    }
};

/// Nested exact lists and tuples whose leaves are exact bools, ints and
/// floats, read in place. Nothing in such input runs Python code, so it
/// cannot change between the two walks (shape and kinds first, then the
/// values), and no reference to a leaf is taken. Any other input (a subclass,
/// another leaf, ragged or very deep nesting) is left to NestedScan, which
/// reads well-formed input the same way and reports the errors.
class PlainNested : public LeafKinds {
public:
    Shape shape;

    /// False when the input is not plain, or not well formed.
    bool scan(PyObject *root) { return is_plain_sequence(root) && walk(root, 0); }

    /// Writes the leaves in row-major order to `dst`.
    template <class T>
    void fill(PyObject *seq, storage_t<T> *&dst) const {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        PyObject **items = PySequence_Fast_ITEMS(seq);
        if (n > 0 && is_plain_sequence(items[0])) {
            for (Py_ssize_t i = 0; i < n; ++i) fill<T>(items[i], dst);
            return;
        }
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *o = items[i];
            if constexpr (std::is_floating_point_v<T>)
                if (Py_IS_TYPE(o, &PyFloat_Type)) {
                    *dst++ = static_cast<T>(PyFloat_AS_DOUBLE(o));
                    continue;
                }
            *dst++ = scalar_element<T>(o, kNestedFloats);
        }
    }

private:
    /// Deeper input is read by NestedScan, which needs no native recursion.
    static constexpr std::size_t kMaxDepth = 64;

    enum ItemKind : unsigned char { Unknown, Scalars, Sequences };
    std::vector<ItemKind> item_kinds_;

    static bool is_plain_sequence(PyObject *o) { return PyList_CheckExact(o) || PyTuple_CheckExact(o); }

    bool walk(PyObject *seq, std::size_t depth) {
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        PyObject **items = PySequence_Fast_ITEMS(seq);
        if (depth == shape.size()) {
            if (depth == kMaxDepth) return false;
            shape.push_back(static_cast<std::size_t>(n));
            item_kinds_.push_back(Unknown);
        } else if (shape[depth] != static_cast<std::size_t>(n)) {
            return false;
        }
        if (n == 0) return true;
        const bool nested = is_plain_sequence(items[0]);
        const ItemKind kind = nested ? Sequences : Scalars;
        if (item_kinds_[depth] != Unknown && item_kinds_[depth] != kind) return false;
        item_kinds_[depth] = kind;
        if (nested) {
            for (Py_ssize_t i = 0; i < n; ++i)
                if (!is_plain_sequence(items[i]) || !walk(items[i], depth + 1)) return false;
            return true;
        }
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyTypeObject *type = Py_TYPE(items[i]);
            if (type == &PyFloat_Type) saw_float = true;
            else if (type == &PyLong_Type) saw_int = true;
            else if (type == &PyBool_Type) saw_bool = true;
            else return false;
        }
        return true;
    }
};

MvnArray array_from_nested(nb::handle data, std::optional<DType> dtype) {
    PlainNested plain;
    if (plain.scan(data.ptr())) {
        return dispatch_dtype(dtype.value_or(plain.element_type()), [&](auto tag) -> MvnArray {
            using T = typename decltype(tag)::type;
            Array<T> out(plain.shape, Uninitialized{});
            storage_t<T> *dst = out.data();
            if (out.size()) plain.fill<T>(data.ptr(), dst);
            return out;
        });
    }
    NestedScan scan;
    scan.scan(data);
    return dispatch_dtype(dtype.value_or(scan.element_type()), [&](auto tag) -> MvnArray {
        using T = typename decltype(tag)::type;
        Array<T> out(scan.shape, Uninitialized{});
        storage_t<T> *dst = out.data();
        const std::size_t n = scan.leaves.size();
        // Equal for any input the scan accepts; a mismatch must never write past the array.
        if (n != out.size()) throw nb::value_error("ragged nested sequence");
        for (std::size_t i = 0; i < n; ++i) dst[i] = scalar_element<T>(scan.leaves[i], kNestedFloats);
        return out;
    });
}

/// A Python scalar as a 0-d array, of the type its kind makes without a dtype.
MvnArray array_from_scalar(nb::handle data, ScalarKind kind, std::optional<DType> dtype) {
    nb::object value = python_scalar(data, kind);
    LeafKinds kinds;
    kinds.saw_bool = kind == ScalarKind::Bool;
    kinds.saw_int = kind == ScalarKind::Int;
    kinds.saw_float = kind == ScalarKind::Float;
    return dispatch_dtype(dtype.value_or(kinds.element_type()), [&](auto tag) -> MvnArray {
        using T = typename decltype(tag)::type;
        Array<T> out(Shape{}, Uninitialized{});
        out.data()[0] = scalar_element<T>(value, kNestedFloats);
        return out;
    });
}

}  // namespace

// ---- array / asarray ------------------------------------------------------------

MvnArray array_from_python(nb::handle data, std::optional<DType> dtype) {
    if (is_array(data)) {
        const MvnArray &a = *nb::inst_ptr<MvnArray>(data);
        return dtype ? convert_array(a, *dtype) : copy_array(a);
    }
    if (PyObject_CheckBuffer(data.ptr())) return array_from_buffer(data, dtype);
    if (is_sequence(data.ptr())) return array_from_nested(data, dtype);
    throw nb::type_error("expected a sequence, buffer, or morvane Array");
}

/// What array() and asarray() read: array_from_python's data, and Python
/// scalars as 0-d arrays. Other entries taking data (sparse matrices and
/// their operands) keep refusing scalars.
static MvnArray array_from_data(nb::handle data, std::optional<DType> dtype) {
    if (!is_array(data) && !PyObject_CheckBuffer(data.ptr()) && !is_sequence(data.ptr()))
        if (const ScalarKind kind = scalar_kind(data); kind != ScalarKind::None)
            return array_from_scalar(data, kind, dtype);
    return array_from_python(data, dtype);
}

MvnArray array(nb::object data, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    return allocating_for("array", [&] { return array_from_data(data, code); });
}

nb::object asarray(nb::object data, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    if (is_array(data)) {
        const MvnArray &a = *nb::inst_ptr<MvnArray>(data);
        if (!code || *code == dtype_code(a)) return data;
        return nb::cast(allocating_for("asarray", [&] { return convert_array(a, *code); }));
    }
    return nb::cast(allocating_for("asarray", [&] { return array_from_data(data, code); }));
}

}  // namespace morvane::py
