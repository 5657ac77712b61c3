#pragma once
// The kernel table of each instruction set this build has (table_<isa>.cpp),
// filled on its first request. kernel_table() hands them out, and only where
// the processor can run them: a table's filling already runs its units' code.

#include "morvane/kernels/table.h"

namespace morvane::kernels {

const KernelTable &portable_kernels() noexcept;

#if defined(__x86_64__)
const KernelTable &avx2_kernels() noexcept;
const KernelTable &avx512_kernels() noexcept;
#endif

}  // namespace morvane::kernels

/// The entries of a family for every element type of its row in the table,
/// from the filler `unit::family<T>()`.
#define MORVANE_FOUR_TYPES(unit, family) \
    {unit::family<std::int32_t>(), unit::family<std::int64_t>(), unit::family<float>(), unit::family<double>()}
#define MORVANE_FLOAT_TYPES(unit, family) {unit::family<float>(), unit::family<double>()}
/// The same for a family keyed by element width (1, 4 and 8 bytes).
#define MORVANE_WIDTHS(unit, family) \
    {unit::family<std::uint8_t>(), unit::family<std::uint32_t>(), unit::family<std::uint64_t>()}
