// The one reading of the processor's features that chooses kernels.

#include "morvane/kernels/isa.h"

namespace morvane::kernels {

Isa active_isa() noexcept {
    // Detection allocates the brand string; if even that fails, the portable
    // kernels are always right.
    static const Isa isa = [] {
        try {
            return select_isa(cpu::detect(), cpu::saved_vector_state());
        } catch (...) {
            return Isa::Portable;
        }
    }();
    return isa;
}

}  // namespace morvane::kernels
