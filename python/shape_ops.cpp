// transpose / T of an Array, and the module functions diagonal and diag.

#include "bindings.h"
#include "morvane/shape_ops.h"

namespace morvane::py {

/// The transpose of a matrix; an array of no dimensions is its own transpose
/// (as in NumPy), so it comes back as a copy.
static MvnArray transposed(const MvnArray &a, const char *not_2d) {
    return visit_array(a, [not_2d](const auto &arr) -> MvnArray {
        if (arr.ndim() == 0) return arr;
        if (arr.ndim() != 2) throw nb::value_error(not_2d);
        return transpose(arr);
    });
}

MvnArray array_transpose(const MvnArray &a) { return transposed(a, "transpose() requires 2-D"); }

MvnArray array_T(const MvnArray &a) { return transposed(a, ".T requires 2-D"); }

nb::object diagonal(const MvnArray &A) {
    return nb::cast(visit_array(A, [](const auto &arr) -> MvnArray { return morvane::diagonal(arr); }));
}

nb::object diag(const MvnArray &d) {
    return nb::cast(visit_array(d, [](const auto &arr) -> MvnArray { return morvane::diag(arr); }));
}

}  // namespace morvane::py
