// The elementwise row loops for every processor.

#include <cstddef>
#include <cstdint>

#include "elementwise_loop.h"
#include "elementwise_units.h"

namespace morvane::kernels::portable {

namespace {
template <class Row, class T>
struct RowLoop {
    static void run(const T *const *in, const std::size_t *steps, storage_t<ops::result_t<Row, T>> *out,
                    std::size_t n) noexcept {
        map_row_loop<Row, T>(in, steps, out, n);
    }
};
}  // namespace

MORVANE_ELEMENTWISE_UNIT_FILL(RowLoop)

}  // namespace morvane::kernels::portable
