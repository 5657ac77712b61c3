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

/// First pass over nested lists/tuples: the shape, and every leaf (with a
/// reference held, since a sequence subclass may run Python code while scanned).
/// Depth-first with an explicit stack, so deep input cannot exhaust the C stack.
class NestedScan {
public:
    Shape shape;
    std::vector<PyObject *> leaves;
    bool saw_bool = false, saw_int = false, saw_float = false;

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

MvnArray array_from_nested(nb::handle data, std::optional<DType> dtype) {
    NestedScan scan;
    scan.scan(data);
    if (scan.shape.empty() || scan.leaves.empty()) throw nb::value_error("empty arrays are not supported yet");
    DType code = dtype ? *dtype : scan.saw_float ? kF64 : scan.saw_int ? kI64 : kBool;
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using T = typename decltype(tag)::type;
        Array<T> out(scan.shape, Uninitialized{});
        storage_t<T> *dst = out.data();
        const std::size_t n = scan.leaves.size();
        for (std::size_t i = 0; i < n; ++i)
            dst[i] = scalar_element<T>(scan.leaves[i], {"cannot convert non-integral float to integer dtype"});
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

MvnArray array(nb::object data, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    return allocating_for("array", [&] { return array_from_python(data, code); });
}

nb::object asarray(nb::object data, nb::object dtype) {
    std::optional<DType> code = parse_dtype(dtype);
    if (is_array(data)) {
        const MvnArray &a = *nb::inst_ptr<MvnArray>(data);
        if (!code || *code == dtype_code(a)) return data;
        return nb::cast(allocating_for("asarray", [&] { return convert_array(a, *code); }));
    }
    return nb::cast(allocating_for("asarray", [&] { return array_from_python(data, code); }));
}

}  // namespace morvane::py
