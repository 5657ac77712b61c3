// DLPack export: Array.__dlpack__ and Array.__dlpack_device__.
//
// The array's own memory is described to nanobind's ndarray with the array
// object as its owner, and nanobind's array object makes the capsule: the
// legacy or the versioned one, as the consumer's max_version asks. The capsule
// holds a reference to the Array until the consumer calls its deleter, so the
// memory outlives every Python reference to the array itself. Arrays never
// reallocate their storage once built, so the pointer stays valid all along.

#include <nanobind/ndarray.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings.h"

namespace morvane::py {

namespace {

constexpr std::int64_t kCpu = nb::device::cpu::value;

/// The most dimensions nanobind's ndarray describes; it ends the process
/// rather than fail on more, so larger arrays are refused before it sees them.
constexpr std::size_t kMaxDims = 128;

/// A keyword argument that is None or a pair of ints, read into `pair`;
/// false for None. Anything else is a TypeError naming the argument.
bool read_int_pair(nb::handle value, const char *name, std::int64_t (&pair)[2]) {
    if (value.is_none()) return false;
    if (!nb::isinstance<nb::tuple>(value) || nb::len(value) != 2 || !nb::try_cast(value[0], pair[0]) ||
        !nb::try_cast(value[1], pair[1]))
        throw nb::type_error((std::string("__dlpack__(): ") + name + " must be None or a tuple of two ints").c_str());
    return true;
}

/// A view of `arr`'s memory owned by `owner` (the Array holding `arr`).
template <class A>
nb::object describe(A &arr, nb::handle owner) {
    constexpr DLPackType type = dtype_row<element_of<A>>.dlpack;
    static_assert(nb::dlpack::dtype{type.code, type.bits, 1} == nb::dtype<element_of<A>>());
    const std::size_t ndim = arr.ndim();
    std::vector<std::int64_t> strides(ndim);
    for (std::size_t k = 0; k < ndim; ++k) strides[k] = static_cast<std::int64_t>(arr.strides()[k]);
    void *data = arr.size() ? static_cast<void *>(arr.data()) : no_elements();
    nb::ndarray<nb::array_api> view(data, ndim, arr.shape().data(), owner, strides.data(),
                                    nb::dlpack::dtype{type.code, type.bits, 1}, nb::device::cpu::value, 0);
    return nb::cast(view, nb::rv_policy::reference);
}

}  // namespace

nb::object array_dlpack(nb::pointer_and_handle<MvnArray> self, nb::object stream, nb::object max_version,
                        nb::object dl_device, nb::object copy) {
    if (!stream.is_none()) throw nb::value_error("__dlpack__(): stream must be None for an array in CPU memory");
    std::int64_t version[2] = {0, 0};
    const bool versioned = read_int_pair(max_version, "max_version", version) && version[0] >= 1;
    std::int64_t device[2] = {0, 0};
    if (read_int_pair(dl_device, "dl_device", device) && (device[0] != kCpu || device[1] != 0))
        throw nb::buffer_error("__dlpack__(): the array is in CPU memory and can only be exported there (1, 0)");
    if (!copy.is_none() && !PyBool_Check(copy.ptr()))
        throw nb::type_error("__dlpack__(): copy must be None, True or False");
    if (const std::size_t ndim = visit_array(*self.p, [](const auto &arr) { return arr.ndim(); }); ndim > kMaxDims)
        throw nb::buffer_error(("__dlpack__(): cannot export an array of " + std::to_string(ndim) +
                                " dimensions (DLPack exchange supports at most " + std::to_string(kMaxDims) + ")")
                                   .c_str());

    // copy=True exports a new array, owned by the capsule alone.
    nb::object owner = copy.ptr() == Py_True ? nb::cast(MvnArray(*self.p)) : nb::borrow(self.h);
    MvnArray &source = *nb::inst_ptr<MvnArray>(owner);
    nb::object exporter = visit_array(source, [&](auto &arr) { return describe(arr, owner); });
    nb::object dlpack = exporter.attr("__dlpack__");
    if (versioned) return dlpack(nb::arg("max_version") = nb::make_tuple(version[0], version[1]));
    return dlpack();
}

nb::object array_dlpack_device(const MvnArray &) { return nb::make_tuple(kCpu, 0); }

}  // namespace morvane::py
