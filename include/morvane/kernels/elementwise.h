#pragma once
// The row kernels of the elementwise operations: one entry per row of the
// table of operations and computation type, in every kernel table.

#include <cstddef>
#include <cstdint>
#include <tuple>

#include "morvane/dtype.h"
#include "morvane/ops/table.h"

namespace morvane::kernels {

/// out[j] = Row::scalar(in[0][j * steps[0]], ...) for j < n, with Row::arity
/// operands of the computation type T (integers wrap in two's complement,
/// floats follow IEEE 754, comparisons store 0 or 1).
template <class Row, class T>
using MapRow = void (*)(const T *const *in, const std::size_t *steps, storage_t<ops::result_t<Row, T>> *out,
                        std::size_t n) noexcept;

namespace detail {
template <class T, class List>
struct MapRowsOver;
template <class T, class... Rows>
struct MapRowsOver<T, ops::RowList<Rows...>> {
    using type = std::tuple<MapRow<Rows, T>...>;
};
}  // namespace detail

/// The row kernels for the computation type T, one per row of
/// ops::ElementwiseRows; null where the row does not compute in T.
template <class T>
struct ElementwiseKernels {
    typename detail::MapRowsOver<T, ops::ElementwiseRows>::type rows;

    template <class Row>
    MapRow<Row, T> row() const noexcept {
        return std::get<ops::row_index<Row>(ops::ElementwiseRows{})>(rows);
    }
};

}  // namespace morvane::kernels
