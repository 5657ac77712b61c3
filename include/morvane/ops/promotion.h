#pragma once
// The element type an operation computes in, from the element types of its
// operands: one promotion table for every row of the table of operations.

#include <span>
#include <stdexcept>

#include "morvane/dtype.h"
#include "morvane/ops/table.h"

namespace morvane {

inline bool is_floating_dtype(DType t) noexcept { return t == kF32 || t == kF64; }

/// The common type of two operands: a floating operand makes the result
/// floating (f64 beside f64 or i64, else f32); two integer kinds (bool among
/// them) give i64 beside i64, else i32.
inline DType promote_types(DType ta, DType tb) {
    for (DType t : {ta, tb})
        if (t != kBool && t != kI32 && t != kI64 && t != kF32 && t != kF64)
            throw std::invalid_argument("unsupported dtype");
    if (is_floating_dtype(ta) || is_floating_dtype(tb)) {
        if (ta == kF64 || tb == kF64 || ta == kI64 || tb == kI64) return kF64;
        return kF32;
    }
    return ta == kI64 || tb == kI64 ? kI64 : kI32;
}

namespace ops {

/// The element type Row computes in for operands of the given types (at
/// least one). Rows that keep their operand's type compute in it; true
/// division computes in f32 only when every operand is f32.
template <class Row>
DType computation_type(std::span<const DType> types) {
    DType t = promote_types(types[0], types[0]);
    for (DType u : types.subspan(1)) t = promote_types(t, u);
    if constexpr (Row::rule == ResultRule::Same) return types[0];
    if constexpr (Row::rule == ResultRule::Floating) {
        for (DType u : types)
            if (u != kF32) return kF64;
        return kF32;
    }
    return t;
}

}  // namespace ops
}  // namespace morvane
