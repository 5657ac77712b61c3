// Which kernel table runs: the one of active_isa(), or any narrower one a
// test asks for.

#include <stdexcept>
#include <string>

#include "morvane/kernels/table.h"
#include "tables.h"

namespace morvane::kernels {

namespace {

/// The table of `isa`, which this processor runs; off x86-64 every request
/// is the portable one's.
const KernelTable &table_of([[maybe_unused]] Isa isa) noexcept {
#if defined(__x86_64__)
    if (isa == Isa::Avx512) return avx512_kernels();
    if (isa == Isa::Avx2) return avx2_kernels();
#endif
    return portable_kernels();
}

}  // namespace

const KernelTable &kernel_table(Isa isa) {
    if (isa > active_isa())
        throw std::invalid_argument(std::string("no ") + isa_name(isa) + " kernels here: this processor runs " +
                                    isa_name(active_isa()) + " at most");
    return table_of(isa);
}

const KernelTable &active_kernels() noexcept {
    static const KernelTable &chosen = table_of(active_isa());
    return chosen;
}

}  // namespace morvane::kernels
