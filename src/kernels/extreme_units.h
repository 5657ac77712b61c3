#pragma once
// What each instruction-set unit of the extreme scan provides to the kernel
// tables (table_<isa>.cpp).

#include <cstddef>

#include "morvane/kernels/extreme.h"
#include "morvane/kernels/table.h"

namespace morvane::kernels {

#define MORVANE_EXTREME_UNIT_ENTRIES                                       \
    template <class T>                                                     \
    T first_extreme(const T *data, std::size_t n, Extreme which) noexcept; \
    template <class T>                                                     \
    ExtremeKernels<T> extreme_kernels() noexcept {                         \
        return {&first_extreme<T>};                                        \
    }

/// Every processor, on 16-byte vectors (extreme_portable.cpp).
namespace portable {
MORVANE_EXTREME_UNIT_ENTRIES
}

#if defined(__x86_64__)
/// AVX2, on 32-byte vectors (extreme_avx2.cpp).
namespace avx2 {
MORVANE_EXTREME_UNIT_ENTRIES
}
#endif

#undef MORVANE_EXTREME_UNIT_ENTRIES

}  // namespace morvane::kernels
