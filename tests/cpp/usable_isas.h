#pragma once
// The instruction sets whose kernel tables this processor runs, narrowest
// first: what the unit tests run every kernel on.

#include <vector>

#include "morvane/kernels/isa.h"

inline std::vector<morvane::kernels::Isa> usable_isas() {
    using morvane::kernels::Isa;
    std::vector<Isa> isas;
    for (Isa isa : {Isa::Portable, Isa::Avx2, Isa::Avx512})
        if (isa <= morvane::kernels::active_isa()) isas.push_back(isa);
    return isas;
}
