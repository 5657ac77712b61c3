// The kernel tables: the active one is the table of active_isa(), every
// table this processor runs has an entry for every kernel, and wider ones
// are refused rather than handed out to fault on their first instruction.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <type_traits>

#include "morvane/kernels/isa.h"
#include "morvane/kernels/table.h"
#include "usable_isas.h"

namespace {

namespace k = morvane::kernels;

const k::Isa kEveryIsa[] = {k::Isa::Portable, k::Isa::Avx2, k::Isa::Avx512};

/// Every row of the table of operations that computes in T has its kernel,
/// and no other.
template <class T, class... Rows>
void expect_rows(const k::ElementwiseKernels<T> &e, const char *isa, morvane::ops::RowList<Rows...>) {
    const bool computes[] = {morvane::ops::computes_in<Rows, T>...};
    const bool present[] = {(e.template row<Rows>() != nullptr)...};
    const char *names[] = {Rows::name...};
    for (std::size_t i = 0; i < sizeof...(Rows); ++i) EXPECT_EQ(present[i], computes[i]) << isa << " " << names[i];
}

template <class T>
void expect_complete(const k::KernelTable &t, const char *isa) {
    expect_rows<T>(t.elementwise.of<T>(), isa, morvane::ops::ElementwiseRows{});
    if constexpr (std::is_floating_point_v<T>) {
        EXPECT_TRUE(t.in_order_sum.of<T>().in_order_sum_prefix) << isa;
        const auto &r = t.rows.of<T>();
        EXPECT_TRUE(r.sub_scaled && r.divide_row && r.subtract_products && r.project_out) << isa;
        const auto &u = t.packed_update.of<T>();
        EXPECT_TRUE(u.pack_a && u.pack_b && u.block && u.back_substitute && u.MR && u.NR && u.chain_width) << isa;
    }
    EXPECT_TRUE(t.extreme.of<T>().first_extreme) << isa;
    EXPECT_TRUE(t.sparse_rows.of<T>().by_u32 && t.sparse_rows.of<T>().by_u64) << isa;
    const auto &p = t.products.of<T>();
    EXPECT_TRUE(p.gemm && p.matvec) << isa;
    // A blocked product comes whole: its pieces and their sizes together.
    EXPECT_EQ(p.pack_b != nullptr, p.macro != nullptr) << isa;
    if (p.macro) {
        EXPECT_TRUE(p.blocking.MR && p.blocking.NR && p.blocking.MC && p.blocking.KC && p.blocking.NC) << isa;
    }
}

TEST(KernelTable, ActiveTableIsTheTableOfActiveIsa) {
    EXPECT_EQ(&k::active_kernels(), &k::kernel_table(k::active_isa()));
    EXPECT_EQ(k::active_kernels().isa, k::active_isa());
}

TEST(KernelTable, EveryTableHereHasEveryKernel) {
    for (k::Isa isa : usable_isas()) {
        const k::KernelTable &t = k::kernel_table(isa);
        EXPECT_EQ(t.isa, isa);
        EXPECT_EQ(&k::kernel_table(isa), &t) << "filled once";
        const char *name = k::isa_name(isa);
        expect_complete<std::int32_t>(t, name);
        expect_complete<std::int64_t>(t, name);
        expect_complete<float>(t, name);
        expect_complete<double>(t, name);
        const k::RotationKernels &r = t.rotations;
        EXPECT_TRUE(r.rotate && r.rotate_and_search && r.apply_rotations && r.largest_magnitude && r.first_to_revisit)
            << name;
        EXPECT_TRUE(t.transpose.of<std::uint8_t>().transpose && t.transpose.of<std::uint32_t>().transpose &&
                    t.transpose.of<std::uint64_t>().transpose)
            << name;
    }
}

TEST(KernelTable, WiderThanThisProcessorIsRefused) {
    for (k::Isa isa : kEveryIsa) {
        if (isa <= k::active_isa()) continue;
        EXPECT_THROW(k::kernel_table(isa), std::invalid_argument) << k::isa_name(isa);
    }
}

}  // namespace
