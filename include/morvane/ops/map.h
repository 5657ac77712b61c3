#pragma once
// The n-ary elementwise map: one row of the table of operations applied to
// operands of any element types and broadcastable shapes. The operands are
// brought to the row's computation type, the result is a new array, and each
// row of it goes to the row's kernel of the active instruction set, with the
// operand steps the strided walker gives.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "morvane/any_array.h"
#include "morvane/array.h"
#include "morvane/convert.h"
#include "morvane/kernels/table.h"
#include "morvane/ops/promotion.h"
#include "morvane/parallel.h"
#include "morvane/ops/table.h"
#include "morvane/strided.h"

namespace morvane {

/// Shape of the result of combining shapes sa and sb: aligned at the last
/// dimension, a missing dimension counting as 1, an extent of 1 stretching.
inline Shape broadcast_shapes(const Shape &sa, const Shape &sb) {
    return broadcast_extents(sa, sb, "broadcast: incompatible shapes");
}

namespace ops {

/// Elements of the result of a map over operands of these shapes: at least
/// as many as any operand holds (shapes that do not broadcast, which the map
/// refuses, get an estimate); SIZE_MAX when beyond counting. The one measure
/// of a map's work.
inline std::size_t map_work(std::span<const Shape *const> shapes) {
    std::size_t nd = 0;
    for (const Shape *s : shapes) nd = std::max(nd, s->size());
    std::size_t count = 1;
    for (std::size_t k = 0; k < nd; ++k) {
        std::size_t extent = 1;
        for (const Shape *s : shapes)
            if (k < s->size() && (*s)[s->size() - 1 - k] != 1) extent = (*s)[s->size() - 1 - k];
        if (__builtin_mul_overflow(count, extent, &count)) return std::numeric_limits<std::size_t>::max();
    }
    for (const Shape *s : shapes) count = std::max(count, saturating_count(*s));
    return count;
}

/// Result elements each thread must get before a map is shared with the
/// pool: waking a worker costs tens of microseconds, and a map moves about
/// one element per nanosecond from memory.
inline constexpr std::size_t kParallelMapWork = std::size_t(1) << 18;

/// Calls part(first, last) over [0, count) cut into pieces for the threads
/// that `work` result elements are worth (only the caller for small maps).
/// Piece boundaries fall on multiples of 64, so that no two threads write
/// one cache line of even a byte-sized result.
template <class F>
void share_map(std::size_t count, std::size_t work, const F &part) {
    const std::size_t helpers = morvane::detail::helpers_for(work, kParallelMapWork);
    if (helpers == 0) return part(std::size_t{0}, count);
    const std::size_t pieces = 4 * (helpers + 1);
    const std::size_t per = ((count + pieces - 1) / pieces + 63) / 64 * 64;
    const std::size_t chunks = (count + per - 1) / per;
    share_chunks(chunks, helpers, [&](std::size_t k, std::size_t) { part(k * per, std::min(count, (k + 1) * per)); });
}

/// `src` with its elements converted to C, in the same layout.
template <class C, class T>
Array<C> converted_in_place_order(const Array<T> &src) {
    Array<C> out(src.shape(), Uninitialized{}, src.layout());
    const storage_t<T> *in = src.data();
    storage_t<C> *dst = out.data();
    const std::size_t n = src.size();
    for (std::size_t i = 0; i < n; ++i) dst[i] = convert_element<C>(load<T>(in[i]));
    return out;
}

/// Row over operands already of its computation type C. One operand keeps
/// its layout (the map walks storage order); several give a row-major
/// result of the broadcast shape. Equal shapes in row-major order, and one
/// element against a row-major array of the result's shape, take one kernel
/// call over the whole storage; anything else goes row by row, each operand
/// with its own step (0 where it stretches).
template <class Row, class C>
Array<result_t<Row, C>> map_typed(const std::array<const Array<C> *, Row::arity> &in) {
    using R = result_t<Row, C>;
    constexpr std::size_t N = Row::arity;
    const auto kernel = kernels::active_kernels().elementwise.template of<C>().template row<Row>();
    std::array<const C *, N> data;
    for (std::size_t k = 0; k < N; ++k) data[k] = in[k]->data();

    if constexpr (N == 1) {
        Array<R> out(in[0]->shape(), Uninitialized{}, in[0]->layout());
        const std::size_t step = 1;
        storage_t<R> *po = out.data();
        share_map(out.size(), out.size(), [&](std::size_t first, std::size_t last) {
            const C *from = data[0] + first;
            kernel(&from, &step, po + first, last - first);
        });
        return out;
    } else {
        Shape shape = in[0]->shape();
        for (std::size_t k = 1; k < N; ++k) shape = broadcast_shapes(shape, in[k]->shape());
        Array<R> out(std::move(shape), Uninitialized{});
        storage_t<R> *po = out.data();
        const std::size_t size = out.size(), nd = out.ndim();
        if (size == 0) return out;

        // Whole-storage calls: every operand either matches the result
        // element for element or is a single element.
        std::array<std::size_t, N> flat;
        bool whole = true;
        bool any_full = false;
        for (std::size_t k = 0; k < N && whole; ++k) {
            const Array<C> &a = *in[k];
            if (a.shape() == out.shape() && a.is_c_contiguous()) {
                flat[k] = 1;
                any_full = true;
            } else if (a.size() == 1) {
                flat[k] = 0;
            } else {
                whole = false;
            }
        }
        if (whole && (any_full || size == 1)) {
            share_map(size, size, [&](std::size_t first, std::size_t last) {
                std::array<const C *, N> at;
                for (std::size_t k = 0; k < N; ++k) at[k] = data[k] + first * flat[k];
                kernel(at.data(), flat.data(), po + first, last - first);
            });
            return out;
        }

        std::array<Shape, N> steps;
        std::array<std::span<const std::size_t>, N> step_spans;
        std::array<std::size_t, N> inner;
        for (std::size_t k = 0; k < N; ++k) {
            steps[k] = broadcast_steps(in[k]->shape(), in[k]->strides(), nd);
            step_spans[k] = steps[k];
            inner[k] = steps[k][nd - 1];
        }
        // Row by row over the outer dimensions; threads take runs of rows.
        const std::size_t row = out.shape()[nd - 1], rows = size / row;
        const std::span<const std::size_t> outer = std::span<const std::size_t>(out.shape()).first(nd - 1);
        std::array<std::span<const std::size_t>, N> outer_steps;
        for (std::size_t k = 0; k < N; ++k) outer_steps[k] = step_spans[k].first(nd - 1);
        share_map(rows, size, [&](std::size_t first, std::size_t last) {
            walk_positions<std::size_t, N>(outer, outer_steps, std::array<std::size_t, N>{}, first, last,
                                           [&](std::size_t r, const std::array<std::size_t, N> &off) {
                                               std::array<const C *, N> at;
                                               for (std::size_t k = 0; k < N; ++k) at[k] = data[k] + off[k];
                                               kernel(at.data(), inner.data(), po + r * row, row);
                                           });
        });
        return out;
    }
}

/// Row over operands of any element types: promoted to the row's
/// computation type (an operand already of that type is read as it is), then
/// mapped; the typed result becomes an Out (AnyArray or a type built from
/// its alternatives). Throws std::invalid_argument "broadcast: incompatible
/// shapes" for shapes that do not broadcast.
template <class Row, class Out = AnyArray, class... A>
    requires(sizeof...(A) == Row::arity && (std::is_base_of_v<AnyArray, A> && ...))
Out map(const A &...operands) {
    const std::array<DType, Row::arity> types{dtype_code(operands)...};
    const DType c = computation_type<Row>(types);
    return dispatch_dtype(c, [&](auto tag) -> Out {
        using C = typename decltype(tag)::type;
        if constexpr (std::is_same_v<C, bool> || !computes_in<Row, C>) {
            throw std::logic_error(std::string(Row::name) + " never computes in " + dtype_name(c));
        } else {
            std::array<std::optional<Array<C>>, Row::arity> holders;
            std::size_t k = 0;
            auto typed = [&](const AnyArray &operand) -> const Array<C> * {
                std::optional<Array<C>> &holder = holders[k++];
                if (const Array<C> *same = std::get_if<Array<C>>(&operand)) return same;
                return &holder.emplace(
                    visit_array(operand, [](const auto &arr) { return converted_in_place_order<C>(arr); }));
            };
            return Out(map_typed<Row, C>({typed(operands)...}));
        }
    });
}

}  // namespace ops
}  // namespace morvane
