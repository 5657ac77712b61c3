#pragma once
// The index array of a compressed matrix, stored 32 bits wide when it can be.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "morvane/malloc_allocator.h"

namespace morvane {

template <class T>
using SparseVector = std::vector<T, MallocAllocator<T>>;
using IndexVector = SparseVector<std::uint64_t>;

/// The minor index of every stored entry. Every index is a 64-bit value;
/// they are held in 32 bits when the minor extent allows it (at most 2^32
/// positions), in 64 bits otherwise. The width is thus a function of the
/// matrix's shape. Products and solves are bound by memory traffic, and the
/// narrow form moves a quarter less of it.
class MinorIndex {
public:
    using Narrow = SparseVector<std::uint32_t>;
    using Wide = SparseVector<std::uint64_t>;

    /// Whether indices below `extent` are held in 32 bits.
    static constexpr bool narrow_for(std::uint64_t extent) noexcept { return extent <= (std::uint64_t(1) << 32); }

    explicit MinorIndex(Narrow v) noexcept : v_(std::move(v)) {}
    explicit MinorIndex(Wide v) noexcept : v_(std::move(v)) {}

    /// No indices, in the width that suits `extent`.
    static MinorIndex empty_for(std::uint64_t extent) {
        return narrow_for(extent) ? MinorIndex(Narrow{}) : MinorIndex(Wide{});
    }

    bool narrow() const noexcept { return v_.index() == 0; }
    std::size_t size() const noexcept {
        return std::visit([](const auto &v) { return v.size(); }, v_);
    }
    std::uint64_t operator[](std::size_t k) const noexcept {
        return std::visit([k](const auto &v) -> std::uint64_t { return v[k]; }, v_);
    }

    /// Calls f with a pointer to the first index, `const std::uint32_t *` or
    /// `const std::uint64_t *`, so that loops run on the stored width.
    template <class F>
    decltype(auto) visit(F &&f) const {
        return std::visit([&f](const auto &v) -> decltype(auto) { return f(v.data()); }, v_);
    }

    /// All indices as 64-bit values.
    std::vector<std::uint64_t> widened() const {
        return visit([this](const auto *p) { return std::vector<std::uint64_t>(p, p + size()); });
    }

private:
    std::variant<Narrow, Wide> v_;
};

/// Calls f(std::type_identity<I>{}) with I the index type for `extent`.
template <class F>
decltype(auto) with_index_width(std::uint64_t extent, F &&f) {
    if (MinorIndex::narrow_for(extent)) return f(std::type_identity<std::uint32_t>{});
    return f(std::type_identity<std::uint64_t>{});
}

}  // namespace morvane
