// The elementwise row loops on AVX2. This unit alone is compiled for AVX2 (the
// _avx2 suffix, see cmake/kernel_flags.cmake); only the kernel tables of AVX2
// and wider reach it. Built on x86-64 only.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "elementwise_loop.h"
#include "elementwise_units.h"
#include "lanes.h"

namespace morvane::kernels::avx2 {

namespace {

/// Eight bits as eight bytes of 0 or 1, lowest bit first.
struct ByteMasks {
    std::uint64_t of[256];
};
constexpr ByteMasks make_byte_masks() {
    ByteMasks m{};
    for (unsigned k = 0; k < 256; ++k)
        for (unsigned i = 0; i < 8; ++i)
            if ((k >> i) & 1) m.of[k] |= std::uint64_t(1) << (8 * i);
    return m;
}
constexpr ByteMasks kByteMasks = make_byte_masks();

/// A comparison row on whole registers: the row's own definition applied to
/// vectors gives a lane mask, whose sign bits become one bit per element and
/// sixteen bits become sixteen bytes. Operand steps of 1 (contiguous) or 0
/// (one element for all) only.
template <class Row, class T, std::size_t StepA, std::size_t StepB>
std::size_t compare_registers(const T *a, const T *b, std::uint8_t *out, std::size_t n) noexcept {
    using L = Lanes<Avx2Registers, T>;
    constexpr std::size_t per = 16 / L::count;  // registers per sixteen elements
    if (n < 16) return 0;
    const typename L::reg sa = L::splat(*a), sb = L::splat(*b);
    std::size_t j = 0;
    for (; j + 16 <= n; j += 16) {
        unsigned bits = 0;
        for (std::size_t r = 0; r < per; ++r) {
            const std::size_t at = j + r * L::count;
            const auto mask = Row::scalar(StepA ? L::loadu(a + at) : sa, StepB ? L::loadu(b + at) : sb);
            int lanes;
            if constexpr (sizeof(T) == 8) lanes = _mm256_movemask_pd(reinterpret_cast<__m256d>(mask));
            else lanes = _mm256_movemask_ps(reinterpret_cast<__m256>(mask));
            bits |= unsigned(lanes) << (r * L::count);
        }
        const std::uint64_t low = kByteMasks.of[bits & 0xff], high = kByteMasks.of[bits >> 8];
        __builtin_memcpy(out + j, &low, 8);
        __builtin_memcpy(out + j + 8, &high, 8);
    }
    return j;
}

template <class Row, class T>
struct RowLoop {
    static void run(const T *const *in, const std::size_t *steps, storage_t<ops::result_t<Row, T>> *out,
                    std::size_t n) noexcept {
        if constexpr (Row::rule == ops::ResultRule::Bool && Row::arity == 2) {
            const T *a = in[0], *b = in[1];
            std::size_t done = 0;
            if (steps[0] == 1 && steps[1] == 1) done = compare_registers<Row, T, 1, 1>(a, b, out, n);
            else if (steps[0] == 1 && steps[1] == 0) done = compare_registers<Row, T, 1, 0>(a, b, out, n);
            else if (steps[0] == 0 && steps[1] == 1) done = compare_registers<Row, T, 0, 1>(a, b, out, n);
            if (done == n) return;
            const T *rest[2] = {a + done * steps[0], b + done * steps[1]};
            map_row_loop<Row, T>(rest, steps, out + done, n - done);
        } else {
            map_row_loop<Row, T>(in, steps, out, n);
        }
    }
};

}  // namespace

MORVANE_ELEMENTWISE_UNIT_FILL(RowLoop)

}  // namespace morvane::kernels::avx2

#endif  // __x86_64__
