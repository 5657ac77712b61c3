#pragma once
// Reading the elements of a PEP 3118 buffer into a typed array.

#include <optional>

#include "mvn_array.h"

namespace morvane::py {

/// Copies the buffer exported by `obj` into a new array of the given element
/// type (or the type its format names). The buffer is released on every path.
MvnArray array_from_buffer(nb::handle obj, std::optional<DType> dtype);

}  // namespace morvane::py
