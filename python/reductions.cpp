// The reduction methods of Array (sum, min, max, mean), registered from the
// rows of the table of operations: each row gives a whole-array form, which
// returns a Python scalar, and an axis form, which returns a new array.

#include <cstdint>
#include <string>
#include <tuple>

#include "bindings.h"
#include "morvane/ops/reductions.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

template <class Row>
std::string docstring(const Row &row) {
    std::string doc = std::string(row.doc) + "\n\n:param axis: " + row.axis_doc +
                      " (negative counts from the end); omitted, all elements.\n:returns: " + row.returns_doc +
                      "\n:raises IndexError: ``axis out of bounds``.\n:raises TypeError: ``" + row.name +
                      ": axis must be an int``.";
    if (*row.example) doc += std::string("\n\n") + row.example;
    return doc;
}

/// The TypeError message of a row's axis argument, kept for the life of the
/// process (the registered method holds on to it).
template <class Row>
const char *axis_not_an_int(const Row &row) {
    static const std::string message = std::string(row.name) + ": axis must be an int";
    return message.c_str();
}

template <class Row>
void define_reduction(ArrayClass &array_class, const Row &row) {
    const std::string doc = docstring(row);
    const std::string name = row.name;
    array_class.def(
        row.name,
        [](const MvnArray &a) {
            return visit_array(a, [](const auto &arr) {
                return scalar_to_python(without_gil(arr.size(), [&] { return Row::whole(arr); }));
            });
        },
        nb::sig(("def " + name + "(self) -> " + row.python_scalar).c_str()), doc.c_str());
    array_class.def(
        row.name,
        [not_an_int = axis_not_an_int(row)](const MvnArray &a, nb::handle axis_arg) {
            const std::int64_t axis = int64_argument(axis_arg, not_an_int);
            return visit_array(a, [axis](const auto &arr) -> MvnArray {
                const std::size_t k = ops::normalize_axis(arr.ndim(), axis);
                return without_gil(arr.size(), [&] { return Row::along_axis(arr, k); });
            });
        },
        nb::arg("axis").none(), nb::sig(("def " + name + "(self, axis: SupportsIndex) -> Array").c_str()), doc.c_str());
}

}  // namespace

void define_reductions(ArrayClass &array_class) {
    std::apply([&](const auto &...row) { (define_reduction(array_class, row), ...); }, ops::reduction_rows);
}

}  // namespace morvane::py
