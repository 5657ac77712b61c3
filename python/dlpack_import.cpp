// DLPack import: from_dlpack copies any CPU producer's tensor into a new array.
//
// The consumer side of the protocol (which method to call, with which
// arguments) is done here; reading the capsule, versioned or not, and handing
// the tensor back to its producer afterwards is left to nanobind's ndarray.
// The elements are copied by the buffer import's reader, so a tensor becomes
// the same array as a buffer of the same type and layout would; a large one is
// copied without the interpreter lock while `tensor` keeps it alive.

#include <nanobind/ndarray.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bindings.h"
#include "buffer_import.h"

namespace morvane::py {

namespace {

namespace dl = nb::dlpack;

constexpr std::int64_t kCpu = nb::device::cpu::value;

/// DLPack element types that are no element type of an array, and the
/// struct-module formats the buffer import reads them as.
struct OtherType {
    dl::dtype_code code;
    std::uint8_t bits;
    const char *format;
};
constexpr OtherType kOtherTypes[] = {
    {dl::dtype_code::Int, 8, "b"},    {dl::dtype_code::Int, 16, "h"},  {dl::dtype_code::UInt, 8, "B"},
    {dl::dtype_code::UInt, 16, "H"},  {dl::dtype_code::UInt, 32, "I"}, {dl::dtype_code::UInt, 64, "Q"},
    {dl::dtype_code::Float, 16, "e"},
};

/// The struct-module format of a one-lane DLPack element type, or null for a
/// type no buffer format names (complex, bfloat, 8-bit floats, odd widths).
const char *element_format(dl::dtype t) {
    if (t.lanes != 1) return nullptr;
    for (const DTypeRow &row : kDTypes)
        if (row.dlpack.code == t.code && row.dlpack.bits == t.bits) return row.buffer_format;
    for (const OtherType &other : kOtherTypes)
        if (static_cast<std::uint8_t>(other.code) == t.code && other.bits == t.bits) return other.format;
    return nullptr;
}

/// "complex128", "bfloat16", "float32x4", "type code 12 of 8 bits".
std::string dtype_label(dl::dtype t) {
    const char *kind = nullptr;
    switch (static_cast<dl::dtype_code>(t.code)) {
        case dl::dtype_code::Int: kind = "int"; break;
        case dl::dtype_code::UInt: kind = "uint"; break;
        case dl::dtype_code::Float: kind = "float"; break;
        case dl::dtype_code::Bfloat: kind = "bfloat"; break;
        case dl::dtype_code::Complex: kind = "complex"; break;
        case dl::dtype_code::Bool: kind = "bool"; break;
        default: break;
    }
    std::string label = kind ? std::string(kind) + std::to_string(t.bits)
                             : "type code " + std::to_string(t.code) + " of " + std::to_string(t.bits) + " bits";
    if (t.lanes != 1) label += "x" + std::to_string(t.lanes);
    return label;
}

[[noreturn]] void refuse_device(std::int64_t type) {
    throw nb::buffer_error(
        ("from_dlpack() copies from CPU memory only (DLPack device type 1); got device type " + std::to_string(type))
            .c_str());
}

/// The producer's device, which must be the CPU; anything but a pair of ints
/// means the object does not speak the protocol.
void check_device(nb::handle x) {
    nb::object device = x.attr("__dlpack_device__")();
    std::int64_t type = 0, id = 0;
    if (!nb::isinstance<nb::tuple>(device) || nb::len(device) != 2 || !nb::try_cast(device[0], type) ||
        !nb::try_cast(device[1], id))
        throw nb::type_error("__dlpack_device__() must return a tuple of two ints");
    if (type != kCpu) refuse_device(type);
}

/// The producer's capsule: versioned when the producer knows max_version,
/// the legacy one from a producer that predates it (it raises TypeError).
nb::object request_capsule(nb::handle x) {
    nb::object method = x.attr("__dlpack__");
    PyObject *result = nullptr;
    {
        nb::object newest = nb::make_tuple(dl::major_version, dl::minor_version);
        nb::object kwargs = nb::dict();
        kwargs["max_version"] = newest;
        result = PyObject_Call(method.ptr(), nb::tuple().ptr(), kwargs.ptr());
    }
    if (!result && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        result = PyObject_CallNoArgs(method.ptr());
    }
    if (!result) throw nb::python_error();
    return nb::steal(result);
}

/// A tensor's extents and byte strides as the buffer import reads them:
/// negative extents, strides whose byte size overflows, and tensors whose
/// elements lie further apart than memory can reach are refused.
struct ByteLayout {
    std::vector<Py_ssize_t> shape, strides;

    ByteLayout(const nb::ndarray<nb::ro> &t, std::size_t itemsize) : shape(t.ndim()), strides(t.ndim()) {
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<Py_ssize_t>::max());
        std::uint64_t reach = 0;  // bytes from the first element to the furthest one
        for (std::size_t k = 0; k < t.ndim(); ++k) {
            const std::int64_t extent = t.shape_ptr()[k];
            if (extent < 0) throw nb::value_error("from_dlpack(): the tensor has a negative extent");
            Py_ssize_t step = 0;
            if (__builtin_mul_overflow(t.stride(k), static_cast<std::int64_t>(itemsize), &step))
                throw nb::value_error("from_dlpack(): the tensor's strides exceed the address space");
            shape[k] = extent;
            strides[k] = step;
            if (extent == 0) continue;
            std::uint64_t span = 0;
            const std::uint64_t magnitude = step < 0 ? 0 - static_cast<std::uint64_t>(step) : std::uint64_t(step);
            if (__builtin_mul_overflow(magnitude, static_cast<std::uint64_t>(extent - 1), &span) ||
                __builtin_add_overflow(reach, span, &reach) || reach > limit)
                throw nb::value_error("from_dlpack(): the tensor's strides exceed the address space");
        }
    }
};

}  // namespace

MvnArray from_dlpack(nb::object x) {
    if (!nb::hasattr(x, "__dlpack__") || !nb::hasattr(x, "__dlpack_device__"))
        throw nb::type_error("from_dlpack() expects an object with __dlpack__ and __dlpack_device__ methods");
    check_device(x);
    nb::object capsule = request_capsule(x);

    // Taking the capsule marks it used; the producer's deleter runs when
    // `tensor` goes, on every path out of this function.
    nb::ndarray<nb::ro> tensor;
    if (!nb::try_cast(capsule, tensor, false))
        throw nb::type_error("__dlpack__() did not return an unused DLPack capsule of at most 128 dimensions");
    if (tensor.device_type() != kCpu) refuse_device(tensor.device_type());

    const char *format = element_format(tensor.dtype());
    if (!format) throw nb::type_error(("unsupported DLPack dtype " + dtype_label(tensor.dtype())).c_str());
    const std::size_t itemsize = tensor.dtype().bits / 8;
    const ByteLayout bytes(tensor, itemsize);
    const ElementLayout layout{
        .base = tensor.data(),
        .format = format,
        .itemsize = itemsize,
        .shape = bytes.shape,
        .strides = bytes.strides,
        // DLPack states no extent in bytes: the producer's shape is taken as given.
        .length = std::numeric_limits<std::size_t>::max(),
    };
    return array_from_elements(layout, std::nullopt);
}

}  // namespace morvane::py
