#pragma once
// The shape and byte strides the buffer export shows its consumers, kept
// with the exported array so that a view needs no memory of its own.

#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <new>

#include "morvane/array.h"

namespace morvane::py {

/// What the views and tensors of an empty array point at: exported memory is
/// never null, and no byte of an empty array's is read or written.
inline void *no_elements() noexcept {
    alignas(64) static unsigned char block[64];
    return block;
}

/// Filled at an array's first export and never changed after: every view of
/// the array points at the same entries, which stay valid while the array
/// lives, and the array outlives its views. A copy or move of the array
/// starts empty and fills its own.
class ExportLayout {
public:
    ExportLayout() = default;
    ExportLayout(const ExportLayout &) noexcept {}
    ExportLayout &operator=(const ExportLayout &) noexcept { return *this; }

    /// ndim extents followed by ndim byte strides, equal to those of `shape`
    /// and `strides` (in elements) with `itemsize`; null when the entries
    /// were filled for another layout (the array was replaced) or there is
    /// no memory for them, and the caller must make its own.
    const Py_ssize_t *entries(const Shape &shape, const Shape &strides, Py_ssize_t itemsize) noexcept {
        const std::size_t ndim = shape.size();
        if (!filled_) {
            Py_ssize_t *e = local_;
            if (2 * ndim > kLocal) {
                heap_.reset(new (std::nothrow) Py_ssize_t[2 * ndim]);
                if (!heap_) return nullptr;
                e = heap_.get();
            }
            write(e, shape, strides, itemsize);
            count_ = ndim;
            filled_ = true;
        }
        const Py_ssize_t *e = heap_ ? heap_.get() : local_;
        if (count_ != ndim) return nullptr;
        for (std::size_t k = 0; k < ndim; ++k)
            if (e[k] != static_cast<Py_ssize_t>(shape[k]) ||
                e[ndim + k] != static_cast<Py_ssize_t>(strides[k]) * itemsize)
                return nullptr;
        return e;
    }

    /// Writes the entries for `shape` and `strides` to `e` (2 * ndim of them).
    static void write(Py_ssize_t *e, const Shape &shape, const Shape &strides, Py_ssize_t itemsize) noexcept {
        const std::size_t ndim = shape.size();
        for (std::size_t k = 0; k < ndim; ++k) {
            e[k] = static_cast<Py_ssize_t>(shape[k]);
            e[ndim + k] = static_cast<Py_ssize_t>(strides[k]) * itemsize;
        }
    }

private:
    static constexpr std::size_t kLocal = 8;  // up to four dimensions without a heap block
    Py_ssize_t local_[kLocal];
    std::unique_ptr<Py_ssize_t[]> heap_;
    std::size_t count_ = 0;
    bool filled_ = false;
};

}  // namespace morvane::py
