#pragma once
// Array<T>: the one dense N-dimensional container of the core.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "morvane/aligned_buffer.h"
#include "morvane/allocation_error.h"
#include "morvane/dtype.h"

namespace morvane {

using Shape = std::vector<std::size_t>;

/// Product of the extents, or SIZE_MAX when it does not fit: no storage can be
/// that large, so the allocation refuses it instead of building a short array.
/// An extent of 0 makes the product 0 however large the others are; no
/// extents at all make it 1 (a single element of shape ()).
inline std::size_t saturating_count(const Shape &shape) noexcept {
    for (std::size_t extent : shape)
        if (extent == 0) return 0;
    std::size_t count = 1;
    for (std::size_t extent : shape)
        if (__builtin_mul_overflow(count, extent, &count)) return std::numeric_limits<std::size_t>::max();
    return count;
}

/// Dense strides (in elements) of `shape` for `layout`. Without elements they
/// are all 0, as NumPy's are: no element is ever reached through them.
inline Shape dense_strides(const Shape &shape, Layout layout) {
    Shape strides(shape.size());
    const std::size_t n = shape.size();
    if (n == 0 || saturating_count(shape) == 0) return strides;
    if (layout == Layout::ColMajor) {
        strides[0] = 1;
        for (std::size_t k = 1; k < n; ++k) strides[k] = shape[k - 1] * strides[k - 1];
    } else {
        strides[n - 1] = 1;
        for (std::size_t k = n - 1; k-- > 0;) strides[k] = shape[k + 1] * strides[k + 1];
    }
    return strides;
}

/// Tag for constructors whose caller overwrites every element before any read.
struct Uninitialized {};

template <class T>
struct LuFactors;
template <class T>
struct QrFactors;

/// An N-dimensional array owning one contiguous, 64-byte-aligned, zero-filled
/// block of elements. Never a view: copies copy the elements.
template <class T>
class Array {
public:
    using element_type = T;
    /// Booleans are stored as bytes (0 or 1 when written by the core).
    using value_type = storage_t<T>;

    explicit Array(Shape shape, Layout layout = Layout::RowMajor)
        : shape_(std::move(shape)), dtype_(dtype_of<T>), layout_(layout) {
        data_ = storage_for(shape_, checked_size(), Fill::Zeros);
        strides_ = dense_strides(shape_, layout_);
    }

    /// Same shape checks, but the elements are left for the caller to fill.
    Array(Shape shape, Uninitialized, Layout layout = Layout::RowMajor)
        : shape_(std::move(shape)), dtype_(dtype_of<T>), layout_(layout) {
        data_ = storage_for(shape_, checked_size(), Fill::Unset);
        strides_ = dense_strides(shape_, layout_);
    }

    /// One-dimensional array of n zeros.
    explicit Array(std::size_t n, Layout layout = Layout::RowMajor)
        : size_(n), ndim_(1), shape_{n}, dtype_(dtype_of<T>), layout_(layout) {
        data_ = storage_for(shape_, n, Fill::Zeros);
        strides_ = dense_strides(shape_, layout_);
    }

    // A moved-from source has no storage, whatever its size says: the copy has as much as the source holds.
    Array(const Array &other)
        : data_(storage_for(other.shape_, other.data_.size(), Fill::Unset)), size_(other.size_), ndim_(other.ndim_),
          shape_(other.shape_), strides_(other.strides_), dtype_(other.dtype_), layout_(other.layout_) {
        std::copy_n(other.data_.data(), other.data_.size(), data_.data());
    }
    Array &operator=(const Array &other) {
        if (this != &other) *this = Array(other);
        return *this;
    }
    Array(Array &&other) noexcept
        : data_(std::move(other.data_)), size_(other.size_), ndim_(other.ndim_), shape_(std::move(other.shape_)),
          strides_(std::move(other.strides_)), dtype_(other.dtype_), layout_(other.layout_) {}
    Array &operator=(Array &&other) noexcept {
        data_ = std::move(other.data_);
        size_ = other.size_;
        ndim_ = other.ndim_;
        shape_ = std::move(other.shape_);
        strides_ = std::move(other.strides_);
        dtype_ = other.dtype_;
        layout_ = other.layout_;
        return *this;
    }
    ~Array() = default;

    value_type *data() noexcept { return data_.data(); }
    const value_type *data() const noexcept { return data_.data(); }
    std::size_t size() const noexcept { return size_; }
    std::size_t ndim() const noexcept { return ndim_; }
    const Shape &shape() const noexcept { return shape_; }
    const Shape &strides() const noexcept { return strides_; }
    DType dtype() const noexcept { return dtype_; }
    Layout layout() const noexcept { return layout_; }

    value_type &at(std::size_t i) {
        if (i >= size_) throw std::out_of_range("Array index out of bounds");
        return data_[i];
    }
    const value_type &at(std::size_t i) const { return const_cast<Array *>(this)->at(i); }

    value_type &at(std::size_t i, std::size_t j) {
        if (ndim_ != 2) throw std::logic_error("at(i,j) requires ndim==2");
        if (i >= shape_[0] || j >= shape_[1]) throw std::out_of_range("at(i,j) out of bounds");
        return data_[i * strides_[0] + j * strides_[1]];
    }
    const value_type &at(std::size_t i, std::size_t j) const { return const_cast<Array *>(this)->at(i, j); }

    /// Gives the array a new shape (any extents, or none). A different element
    /// count keeps the first min(old, new) elements in flat order, zero-padded.
    void resize(const Shape &new_shape) {
        std::size_t count = saturating_count(new_shape);
        if (count != size_) {
            AlignedBuffer<value_type> fresh = storage_for(new_shape, count, Fill::Zeros);
            std::size_t keep = count < size_ ? count : size_;
            for (std::size_t i = 0; i < keep; ++i) fresh[i] = data_[i];
            data_ = std::move(fresh);
            size_ = count;
        }
        shape_ = new_shape;
        ndim_ = shape_.size();
        strides_ = dense_strides(shape_, layout_);
    }

    // Whole-array reductions, defined in reduce.h.
    T sum() const
        requires(!std::is_same_v<T, bool>);
    T min() const
        requires(!std::is_same_v<T, bool>);
    T max() const
        requires(!std::is_same_v<T, bool>);

    // Vector operations, defined in vector_ops.h.
    T dot(const Array &other) const
        requires(!std::is_same_v<T, bool>);
    double norm(std::int64_t p) const;

    // Matrix products of stacks with broadcast batches, defined in linalg/matmul.h.
    Array matmul(const Array &other) const
        requires(!std::is_same_v<T, bool>);
    Array matvec(const Array &x) const
        requires(!std::is_same_v<T, bool>);

    // Dense factorisations of a 2-D array (morvane/linalg/*.h).
    LuFactors<T> lu() const;
    Array inverse() const;
    std::size_t rank(double tol) const;
    QrFactors<T> qr() const;
    Array cholesky() const;

    // An array without elements is contiguous in either order, as in NumPy.
    bool is_c_contiguous() const noexcept {
        if (size_ == 0) return true;
        std::size_t p = 1;
        for (std::size_t k = ndim_; k-- > 0;) {
            if (strides_[k] != p) return false;
            p *= shape_[k];
        }
        return true;
    }
    bool is_f_contiguous() const noexcept {
        if (size_ == 0) return true;
        std::size_t p = 1;
        for (std::size_t k = 0; k < ndim_; ++k) {
            if (strides_[k] != p) return false;
            p *= shape_[k];
        }
        return true;
    }

private:
    using Fill = typename AlignedBuffer<value_type>::Fill;

    /// Storage for the `count` elements of an array of `shape`. A count no
    /// memory can address, and memory the system refuses, are reported with
    /// the shape and element type, before anything is allocated.
    static AlignedBuffer<value_type> storage_for(const Shape &shape, std::size_t count, Fill fill) {
        if (count > AlignedBuffer<value_type>::max_size()) throw SizeTooLarge({"an array", shape, dtype_of<T>});
        try {
            return AlignedBuffer<value_type>(count, fill);
        } catch (const std::bad_alloc &) {
            throw OutOfMemory({"an array", shape, dtype_of<T>}, count * sizeof(value_type));
        }
    }

    /// Sets ndim_ and size_ from shape_; returns the element count.
    std::size_t checked_size() {
        ndim_ = shape_.size();
        size_ = saturating_count(shape_);
        return size_;
    }

    AlignedBuffer<value_type> data_;
    std::size_t size_ = 0;
    std::size_t ndim_ = 0;
    Shape shape_;
    Shape strides_;
    DType dtype_;
    Layout layout_;
};

}  // namespace morvane
