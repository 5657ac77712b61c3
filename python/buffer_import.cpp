// Buffer import: format decoding, element readers, and the strided copy.

#include "buffer_import.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "morvane/strided.h"
#include "without_gil.h"

namespace morvane::py {

namespace {

/// Owns a Py_buffer for the duration of an import.
class BufferView {
public:
    BufferView(nb::handle obj, int flags) {
        if (PyObject_GetBuffer(obj.ptr(), &view_, flags) != 0) throw nb::python_error();
    }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView &) = delete;
    BufferView &operator=(const BufferView &) = delete;
    const Py_buffer *operator->() const { return &view_; }

private:
    Py_buffer view_{};
};

[[noreturn]] void unsupported_format() { throw nb::type_error("unsupported buffer format"); }

/// How the bytes of one element are to be read.
struct ElementFormat {
    char code;             // the struct-module type character
    bool big_endian;       // '>' or '!' prefix
    bool prefixed;         // any byte-order/size prefix was present
    std::size_t itemsize;  // bytes per element, as the exporter reports it
};

ElementFormat parse_format(const char *format, std::size_t itemsize) {
    std::string_view f = format ? format : "";
    if (f.empty()) {
        if (itemsize == 1) return {'B', false, false, 1};
        unsupported_format();
    }
    ElementFormat out{0, false, false, itemsize};
    if (f.front() == '@' || f.front() == '=' || f.front() == '<' || f.front() == '>' || f.front() == '!') {
        out.prefixed = true;
        out.big_endian = f.front() == '>' || f.front() == '!';
        f.remove_prefix(1);
    }
    // Exactly one element of one type: no repeat counts, no structs, no second item.
    if (f.size() != 1) unsupported_format();
    out.code = f.front();
    return out;
}

bool is_float_code(char c) { return c == 'e' || c == 'f' || c == 'd'; }
bool is_unsigned_code(char c) { return c == 'B' || c == 'H' || c == 'I' || c == 'L' || c == 'N' || c == 'Q'; }

/// Element type named by an unprefixed format when no dtype is given: the
/// narrowest one of the element's kind that holds every value the format's
/// type has. Unsigned types need one bit more than their width ("I" needs
/// 33); "n" keeps the 32 bits it has always been read with, and only "i" and
/// "l" go by the exporter's itemsize.
DType inferred_dtype(const ElementFormat &fmt) {
    if (fmt.prefixed) unsupported_format();
    auto integer = [](std::size_t bits) { return row_for(NumberKind::Integer, bits).code; };
    switch (fmt.code) {
        case '?': return row_for(NumberKind::Bool).code;
        case 'e': return row_for(NumberKind::Float, 16).code;
        case 'f': return row_for(NumberKind::Float, 32).code;
        case 'd': return row_for(NumberKind::Float, 64).code;
        case 'b': return integer(8);
        case 'B': return integer(9);
        case 'h': return integer(16);
        case 'H': return integer(17);
        case 'n': return integer(32);
        case 'I': return integer(33);
        case 'i':
        case 'l': return integer(fmt.itemsize * 8);
        case 'q':
        case 'L':
        case 'N':
        case 'Q': return integer(64);
        default: unsupported_format();
    }
}

/// Rejects element formats whose bytes cannot be read safely as one number:
/// the reader never touches more than `itemsize` bytes of an element.
void check_readable(const ElementFormat &fmt) {
    switch (fmt.code) {
        case 'e':
            if (fmt.itemsize != 2) unsupported_format();
            return;
        case 'f':
            if (fmt.itemsize != 4) unsupported_format();
            return;
        case 'd':
            if (fmt.itemsize != 8) unsupported_format();
            return;
        case 'g':
        case 'P':
        case 'p': unsupported_format();
        default:
            if (fmt.itemsize != 1 && fmt.itemsize != 2 && fmt.itemsize != 4 && fmt.itemsize != 8) unsupported_format();
    }
}

template <class U>
U read_raw(const unsigned char *p, bool swap) {
    U v;
    std::memcpy(&v, p, sizeof(U));
    if (swap) {
        if constexpr (sizeof(U) == 2) v = __builtin_bswap16(v);
        else if constexpr (sizeof(U) == 4) v = __builtin_bswap32(v);
        else v = __builtin_bswap64(v);
    }
    return v;
}

double half_to_double(std::uint16_t h) {
    const int exponent = (h >> 10) & 0x1f;
    const int mantissa = h & 0x3ff;
    double value;
    if (exponent == 0) value = std::ldexp(static_cast<double>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    else value = std::ldexp(static_cast<double>(mantissa + 1024), exponent - 25);
    return (h & 0x8000) ? -value : value;
}

/// An integer element with its exact value: `bits` holds it sign-extended
/// for signed formats and zero-extended for unsigned ones, so an unsigned
/// 64-bit element of 2^63 or more keeps its value instead of turning negative.
struct IntElement {
    std::uint64_t bits;
    bool is_unsigned;

    /// The value as a signed 64-bit integer, which an unsigned element of
    /// 2^63 or more does not have.
    std::int64_t to_int64() const {
        if (is_unsigned && bits > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw std::overflow_error("cannot convert " + std::to_string(bits) + " to i64");
        return static_cast<std::int64_t>(bits);
    }
    /// The low 32 bits, the same for either reading of `bits`.
    std::int32_t low32() const { return static_cast<std::int32_t>(bits); }
    /// The value rounded once to the floating type F.
    template <class F>
    F to_float() const {
        return is_unsigned ? static_cast<F>(bits) : static_cast<F>(static_cast<std::int64_t>(bits));
    }
};

/// An integer element, widened to 64 bits. A '?' element counts as 0 or 1.
IntElement read_int_element(const unsigned char *p, const ElementFormat &fmt) {
    if (fmt.code == '?') return {*p != 0 ? 1u : 0u, false};
    const bool swap = fmt.big_endian;
    const bool is_unsigned = is_unsigned_code(fmt.code);
    auto widen = [&](auto raw) -> IntElement {
        using U = decltype(raw);
        using S = std::make_signed_t<U>;
        if (is_unsigned) return {std::uint64_t(raw), true};
        return {static_cast<std::uint64_t>(std::int64_t(static_cast<S>(raw))), false};
    };
    switch (fmt.itemsize) {
        case 1: return widen(std::uint8_t(*p));
        case 2: return widen(read_raw<std::uint16_t>(p, swap));
        case 4: return widen(read_raw<std::uint32_t>(p, swap));
        default: return widen(read_raw<std::uint64_t>(p, swap));
    }
}

double read_float_element(const unsigned char *p, const ElementFormat &fmt) {
    switch (fmt.code) {
        case '?': return *p != 0 ? 1.0 : 0.0;
        case 'd': return std::bit_cast<double>(read_raw<std::uint64_t>(p, fmt.big_endian));
        case 'f': return std::bit_cast<float>(read_raw<std::uint32_t>(p, fmt.big_endian));
        case 'e': return half_to_double(read_raw<std::uint16_t>(p, fmt.big_endian));
        default: return read_int_element(p, fmt).to_float<double>();
    }
}

/// One element of the buffer converted to the stored form of T.
template <class T>
storage_t<T> read_element(const unsigned char *p, const ElementFormat &fmt) {
    if constexpr (std::is_same_v<T, bool>) {
        return read_float_element(p, fmt) != 0.0 ? 1 : 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (is_float_code(fmt.code) || fmt.code == '?') return static_cast<T>(read_float_element(p, fmt));
        return read_int_element(p, fmt).template to_float<T>();
    } else {
        if (is_float_code(fmt.code))
            return static_cast<T>(
                integral_int64(read_float_element(p, fmt), "cannot convert non-integral float to integer dtype"));
        const IntElement e = read_int_element(p, fmt);
        if constexpr (std::is_same_v<T, std::int32_t>) return e.low32();  // i32 keeps the low 32 bits
        else return e.to_int64();
    }
}

/// True when the buffer's bytes are exactly the stored form of T.
template <class T>
bool same_representation(const ElementFormat &fmt) {
    if (fmt.big_endian || fmt.itemsize != sizeof(storage_t<T>)) return false;
    if constexpr (std::is_floating_point_v<T>) return fmt.code == dtype_row<T>.buffer_format[0];
    else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        // An unsigned 64-bit element may have no i64 value: each is checked.
        return !is_float_code(fmt.code) && fmt.code != '?' && !(sizeof(T) == 8 && is_unsigned_code(fmt.code));
    else return false;  // bool bytes are normalised to 0/1
}

/// read_element for a run of elements of the native type S, without its
/// per-element decoding: dst[j] for j from 0 on, up to the first element that
/// read_element would refuse (a float with no integer value in range, an
/// unsigned 64-bit value beyond i64), whose index it returns; count when
/// there is none. Each element is converted by the same casts read_element
/// applies to it, so the values are the same, and the loop vectorises.
template <class T, class S>
std::size_t convert_run(const unsigned char *src, storage_t<T> *dst, std::size_t count) {
    constexpr double two63 = 9223372036854775808.0;
    for (std::size_t j = 0; j < count; ++j) {
        S x;
        std::memcpy(&x, src + j * sizeof(S), sizeof(S));
        if constexpr (std::is_same_v<T, bool>) {
            dst[j] = x != S(0) ? 1 : 0;
        } else if constexpr (std::is_floating_point_v<T>) {
            if constexpr (std::is_floating_point_v<S>) dst[j] = static_cast<T>(static_cast<double>(x));
            else if constexpr (std::is_unsigned_v<S>) dst[j] = static_cast<T>(static_cast<std::uint64_t>(x));
            else dst[j] = static_cast<T>(static_cast<std::int64_t>(x));
        } else if constexpr (std::is_floating_point_v<S>) {
            const double v = x;
            if (!(v >= -two63 && v < two63)) return j;
            const auto whole = static_cast<std::int64_t>(v);
            if (static_cast<double>(whole) != v) return j;
            dst[j] = static_cast<T>(whole);
        } else if constexpr (std::is_same_v<T, std::int64_t> && std::is_same_v<S, std::uint64_t>) {
            if (x > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return j;
            dst[j] = static_cast<T>(x);
        } else {
            dst[j] = static_cast<T>(x);  // the low bits for i32, the value for i64
        }
    }
    return count;
}

/// Calls f(std::type_identity<S>{}) for the native type S whose bytes are
/// exactly one element of `fmt`, and says whether there is one: floats and
/// integers in this machine's byte order. Half floats and bools have none.
template <class F>
bool with_native_type(const ElementFormat &fmt, F &&f) {
    if (fmt.big_endian) return false;
    const bool is_signed =
        fmt.code == 'b' || fmt.code == 'h' || fmt.code == 'i' || fmt.code == 'l' || fmt.code == 'q' || fmt.code == 'n';
    if (fmt.code == 'd' && fmt.itemsize == 8) f(std::type_identity<double>{});
    else if (fmt.code == 'f' && fmt.itemsize == 4) f(std::type_identity<float>{});
    else if (is_signed || is_unsigned_code(fmt.code)) {
        switch (fmt.itemsize) {
            case 1: is_signed ? f(std::type_identity<std::int8_t>{}) : f(std::type_identity<std::uint8_t>{}); break;
            case 2: is_signed ? f(std::type_identity<std::int16_t>{}) : f(std::type_identity<std::uint16_t>{}); break;
            case 4: is_signed ? f(std::type_identity<std::int32_t>{}) : f(std::type_identity<std::uint32_t>{}); break;
            default: is_signed ? f(std::type_identity<std::int64_t>{}) : f(std::type_identity<std::uint64_t>{});
        }
    } else {
        return false;
    }
    return true;
}

/// Refuses strides that place an element outside the address space: the
/// offset of some element, or of the byte just past it, does not fit in
/// Py_ssize_t or does not lead from `buf` to an address. Honest exporters
/// never fail this; it keeps every offset and address computed below defined
/// (the walk only holds offsets of real elements, so no sum of strides
/// overflows once the extreme ones fit).
void check_stride_span(const void *buf, std::span<const std::size_t> shape, const Py_ssize_t *strides,
                       std::size_t itemsize) {
    Py_ssize_t low = 0, high = 0;  // the smallest and largest offset of an element
    bool fits = true;
    for (std::size_t k = 0; k < shape.size() && fits; ++k) {
        Py_ssize_t span = 0;
        fits = !__builtin_mul_overflow(static_cast<Py_ssize_t>(shape[k] - 1), strides[k], &span) &&
               !(span < 0 ? __builtin_add_overflow(low, span, &low) : __builtin_add_overflow(high, span, &high));
    }
    fits = fits && !__builtin_add_overflow(high, static_cast<Py_ssize_t>(itemsize), &high);
    if (fits) {
        const auto start = reinterpret_cast<std::uintptr_t>(buf);
        const std::uintptr_t below = low < 0 ? static_cast<std::uintptr_t>(-(low + 1)) + 1 : 0;
        fits =
            start >= below && std::numeric_limits<std::uintptr_t>::max() - start >= static_cast<std::uintptr_t>(high);
    }
    if (!fits) throw nb::value_error("buffer strides exceed the address space");
}

template <class T>
Array<T> copy_elements(const ElementLayout &layout, const ElementFormat &fmt, Shape shape) {
    const std::size_t ndim = shape.size();
    Array<T> out(std::move(shape), Uninitialized{});
    const std::size_t count = out.size();
    const std::size_t u = fmt.itemsize;
    const auto *base = static_cast<const unsigned char *>(layout.base);
    storage_t<T> *dst = out.data();

    bool contiguous = layout.strides.empty();
    if (!contiguous) {
        Py_ssize_t expected = static_cast<Py_ssize_t>(u);
        contiguous = true;
        for (std::size_t k = ndim; k-- > 0;) {
            if (out.shape()[k] != 1 && layout.strides[k] != expected) contiguous = false;
            expected *= static_cast<Py_ssize_t>(out.shape()[k]);
        }
    }
    // An empty exporter's memory is never read (its pointer may be null).
    if (count == 0) return out;
    if (contiguous) {
        // An exporter that reports a shape larger than its memory is refused.
        if (count > layout.length / u) throw nb::value_error("buffer shape exceeds its length");
        std::size_t j = 0;
        if (same_representation<T>(fmt)) {
            std::memcpy(dst, base, count * u);
            j = count;
        } else {
            with_native_type(fmt,
                             [&](auto tag) { j = convert_run<T, typename decltype(tag)::type>(base, dst, count); });
        }
        // The rest element by element, with read_element's errors.
        for (; j < count; ++j) dst[j] = read_element<T>(base + j * u, fmt);
        return out;
    }
    // Strided exporter (a slice, a transpose, reversed or broadcast axes):
    // each row read through the exporter's byte strides, which may be
    // negative (the buffer then points at the first element, not the lowest
    // address) or zero.
    check_stride_span(layout.base, out.shape(), layout.strides.data(), u);
    const std::size_t inner = out.shape()[ndim - 1];
    const Py_ssize_t inner_step = layout.strides[ndim - 1];
    walk_rows<Py_ssize_t, 1>(
        out.shape(), {layout.strides}, {0}, [&](std::size_t r, const std::array<Py_ssize_t, 1> &offset) {
            storage_t<T> *row = dst + r * inner;
            for (std::size_t i = 0; i < inner; ++i)
                row[i] = read_element<T>(base + offset[0] + static_cast<Py_ssize_t>(i) * inner_step, fmt);
        });
    return out;
}

}  // namespace

MvnArray array_from_elements(const ElementLayout &layout, std::optional<DType> dtype) {
    ElementFormat fmt = parse_format(layout.format, layout.itemsize);
    DType code = dtype ? *dtype : inferred_dtype(fmt);
    check_readable(fmt);
    Shape shape(layout.shape.begin(), layout.shape.end());
    // The caller holds the exporter's memory for the whole call, so the copy
    // needs nothing from the interpreter.
    const std::size_t count = saturating_count(shape);
    return dispatch_dtype(code, [&](auto tag) -> MvnArray {
        using T = typename decltype(tag)::type;
        return without_gil(count, [&] { return MvnArray(copy_elements<T>(layout, fmt, std::move(shape))); });
    });
}

MvnArray array_from_buffer(nb::handle obj, std::optional<DType> dtype) {
    // Strides are asked for, and writability is not: slices, transposes and
    // read-only arrays are exported as they are and copied element by element.
    BufferView view(obj, PyBUF_RECORDS_RO);
    if (view->ndim < 0 || (view->ndim > 0 && !view->shape)) throw nb::value_error("buffer reports no shape");
    const std::size_t ndim = static_cast<std::size_t>(view->ndim);
    const ElementLayout layout{
        .base = view->buf,
        .format = view->format,
        .itemsize = static_cast<std::size_t>(view->itemsize),
        .shape = std::span<const Py_ssize_t>(view->shape, view->shape ? ndim : 0),
        .strides = std::span<const Py_ssize_t>(view->strides, view->strides ? ndim : 0),
        .length = static_cast<std::size_t>(view->len),
    };
    return array_from_elements(layout, dtype);
}

}  // namespace morvane::py
