#pragma once
// The rotations of the Jacobi iteration on their way to the eigenvectors.

#include <cstddef>
#include <vector>

#include "morvane/kernels/rotations.h"

namespace morvane::detail {

/// The rotations not yet applied to Vt (n×n, rows ld apart), applied a batch at a time: column by
/// column block, which keeps each block of Vt in the first-level cache,
/// where one row pair per rotation would stream Vt through the second-level
/// cache. Each entry sees the same operations in the same order either way.
class PendingRotations {
public:
    PendingRotations(double *Vt, std::size_t n, std::size_t ld) : vt_(Vt), n_(n), ld_(ld) { pending_.reserve(kBatch); }
    ~PendingRotations() { flush(); }
    PendingRotations(const PendingRotations &) = delete;
    PendingRotations &operator=(const PendingRotations &) = delete;

    void add(std::size_t p, std::size_t q, double c, double s) {
        pending_.push_back({p, q, c, s});
        if (pending_.size() == kBatch) flush();
    }

    void flush() noexcept {
        kernels::apply_rotations(vt_, ld_, n_, pending_.data(), pending_.size());
        pending_.clear();
    }

private:
    // 4 KiB of rotations, read once per column block; batches of 512 or
    // more measured slower.
    static constexpr std::size_t kBatch = 128;
    double *vt_;
    std::size_t n_, ld_;
    std::vector<kernels::PlaneRotation> pending_;
};

}  // namespace morvane::detail
