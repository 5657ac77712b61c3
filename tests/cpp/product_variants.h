#pragma once
// What the product tests run over: the element types and the kernel variants
// this processor supports.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "morvane/kernels/gemm.h"

using ProductElementTypes = ::testing::Types<float, double, std::int32_t, std::int64_t>;

inline std::vector<morvane::kernels::GemmIsa> usable_isas() {
    using morvane::kernels::GemmIsa;
    std::vector<GemmIsa> isas;
    for (GemmIsa isa : {GemmIsa::Portable, GemmIsa::Avx2, GemmIsa::Avx512})
        if (morvane::kernels::gemm_isa_usable(isa)) isas.push_back(isa);
    return isas;
}
