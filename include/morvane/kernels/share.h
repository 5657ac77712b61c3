#pragma once
// How a kernel spreads its chunks over threads without knowing any pool: the
// caller decides how many threads may help and lends the means to run them.

#include <cstddef>

namespace morvane::kernels {

/// `helpers` threads besides the caller may run chunks of one kernel call,
/// through `runner`; with no helpers (or no runner) every chunk runs on the
/// calling thread, in order.
struct Share {
    /// Runs chunk k on the thread in `slot` (0 for the caller, 1 .. helpers
    /// for the others, which names per-thread scratch space).
    using Task = void (*)(const void *context, std::size_t chunk, std::size_t slot);
    /// Runs every chunk once on the caller and up to `helpers` other threads,
    /// returning when all are done; then rethrows the first failure.
    using Runner = void (*)(std::size_t chunks, std::size_t helpers, const void *context, Task task);

    std::size_t helpers = 0;
    Runner runner = nullptr;

    /// f(chunk, slot) for every chunk in [0, chunks).
    template <class F>
    void run(std::size_t chunks, const F &f) const {
        if (helpers == 0 || runner == nullptr) {
            for (std::size_t k = 0; k < chunks; ++k) f(k, std::size_t{0});
            return;
        }
        runner(chunks, helpers, &f, [](const void *context, std::size_t k, std::size_t slot) {
            (*static_cast<const F *>(context))(k, slot);
        });
    }
};

}  // namespace morvane::kernels
