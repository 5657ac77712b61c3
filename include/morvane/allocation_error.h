#pragma once
// Storage that cannot be had: a size beyond what memory can address, and
// memory the system refuses. Both failures say what was being built (its kind,
// shape and element type) and, once the caller names it, by which operation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morvane/dtype.h"

namespace morvane {

/// A shape as Python writes it: "(2, 3)", "(5,)".
inline std::string shape_text(const std::vector<std::size_t> &shape) {
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); ++k) text += (k ? ", " : "") + std::to_string(shape[k]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

/// What an allocation was for.
struct AllocationSubject {
    const char *kind;   // "an array", "a CSR matrix", "a CSC matrix"
    std::string shape;  // as shape_text gives it
    DType dtype;
    std::string function;  // the operation that asked for it; empty until a caller names it

    AllocationSubject(const char *kind, const std::vector<std::size_t> &shape, DType dtype)
        : kind(kind), shape(shape_text(shape)), dtype(dtype) {}
    /// For a shape no vector of extents can hold, written out by the caller.
    AllocationSubject(const char *kind, std::string shape, DType dtype)
        : kind(kind), shape(std::move(shape)), dtype(dtype) {}
};

namespace detail {

/// A byte count for people: "256 TiB", "1.5 GiB", "12 bytes".
inline std::string byte_size_text(std::uint64_t bytes) {
    static constexpr const char *units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < std::size(units)) v /= 1024.0, ++unit;
    char text[32];
    std::snprintf(text, sizeof text, "%.3g %s", v, units[unit]);
    return text;
}

/// "zeros: cannot allocate an array of shape (2, 3) and type f64 (<reason>)".
inline std::string allocation_message(const AllocationSubject &s, const std::string &reason) {
    const std::string function = s.function.empty() ? std::string() : s.function + ": ";
    return function + "cannot allocate " + s.kind + " of shape " + s.shape + " and type " + dtype_name(s.dtype) + " (" +
           reason + ")";
}

}  // namespace detail

/// The element count or byte size of the storage exceeds what memory can
/// address: no machine could hold it (ValueError in Python).
class SizeTooLarge : public std::length_error {
public:
    explicit SizeTooLarge(AllocationSubject subject)
        : std::length_error(detail::allocation_message(subject, "its size exceeds the address space")),
          subject_(std::make_shared<const AllocationSubject>(std::move(subject))) {}

    const AllocationSubject &subject() const noexcept { return *subject_; }

    /// The same failure, attributed to `function` unless it already names one.
    SizeTooLarge of(const char *function) const {
        AllocationSubject s = *subject_;
        if (s.function.empty()) s.function = function;
        return SizeTooLarge(std::move(s));
    }

private:
    std::shared_ptr<const AllocationSubject> subject_;
};

/// The system refused the memory (MemoryError in Python). `bytes` is the size
/// asked for, 0 when unknown.
class OutOfMemory : public std::bad_alloc {
public:
    OutOfMemory(AllocationSubject subject, std::uint64_t bytes)
        : subject_(std::make_shared<const AllocationSubject>(std::move(subject))), bytes_(bytes),
          message_(std::make_shared<const std::string>(detail::allocation_message(
              *subject_, bytes ? "not enough memory for " + detail::byte_size_text(bytes) : "not enough memory"))) {}

    const char *what() const noexcept override { return message_->c_str(); }
    const AllocationSubject &subject() const noexcept { return *subject_; }

    /// The same failure, attributed to `function` unless it already names one.
    OutOfMemory of(const char *function) const {
        AllocationSubject s = *subject_;
        if (s.function.empty()) s.function = function;
        return OutOfMemory(std::move(s), bytes_);
    }

private:
    std::shared_ptr<const AllocationSubject> subject_;
    std::uint64_t bytes_;
    std::shared_ptr<const std::string> message_;
};

/// A block of memory the system refused, as a raw allocator reports it; the
/// owners of storage turn it into an OutOfMemory that says what it was for.
class BlockRefused : public std::bad_alloc {
public:
    explicit BlockRefused(std::uint64_t bytes) noexcept : bytes_(bytes) {}
    const char *what() const noexcept override { return "memory refused"; }
    std::uint64_t bytes() const noexcept { return bytes_; }

private:
    std::uint64_t bytes_;
};

/// Runs make(); storage it cannot have is reported as a failure of `function`.
template <class F>
decltype(auto) allocating_for(const char *function, F &&make) {
    try {
        return std::forward<F>(make)();
    } catch (const SizeTooLarge &e) {
        throw e.of(function);
    } catch (const OutOfMemory &e) {
        throw e.of(function);
    }
}

}  // namespace morvane
