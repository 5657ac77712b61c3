#pragma once
// Reading elements laid out as a PEP 3118 buffer describes them into a typed
// array: the buffer import itself, and the same copy for other exporters of
// raw memory (DLPack).

#include <cstddef>
#include <optional>
#include <span>

#include "mvn_array.h"

namespace morvane::py {

/// Elements in memory as PEP 3118 describes them: the first element, the
/// struct-module format of one element and its size, the extents, and the
/// byte strides (none: C-contiguous).
struct ElementLayout {
    const void *base;
    const char *format;
    std::size_t itemsize;
    std::span<const Py_ssize_t> shape;
    std::span<const Py_ssize_t> strides;
    /// Bytes the exporter vouches for; a contiguous layout reaching beyond them is refused.
    std::size_t length;
};

/// Copies the elements of `layout` into a new C-ordered array of the given
/// element type (or the type the format names), with the buffer import's
/// format rules and its errors for 0-dimensional and empty input. A large
/// copy is made without the interpreter lock: the caller holds the memory.
MvnArray array_from_elements(const ElementLayout &layout, std::optional<DType> dtype);

/// Copies the buffer exported by `obj` into a new array of the given element
/// type (or the type its format names). The buffer is released on every path.
MvnArray array_from_buffer(nb::handle obj, std::optional<DType> dtype);

}  // namespace morvane::py
