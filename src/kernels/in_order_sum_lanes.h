#pragma once
// The in-order sum, compiled by each unit for its own register width. Like
// lanes.h, everything lives in an unnamed namespace and calls no inline
// library function, so that no unit's code can stand in for another's.
//
// Why a run of additions may be done in any order. Let q be a power of two,
// acc and every element x of a run integer multiples of q, and
// |acc| + sum |x| < 2^53 q. Then acc plus the sum of any subset of the run is
// a multiple m q of q with |m| < 2^53, which is a double (q >= 2^-1074). So
// every addition of the chain acc + x0 + x1 + ... is exact, and so is every
// addition of any other order that adds such subset sums (vector lanes, then
// the lanes, then acc): all give the exact sum. Its sign, when it is zero:
// an exact zero sum is -0 only when both addends are -0, and neither the
// chain (acc is never -0 here) nor the lanes (they start from +0) have one,
// so both give +0.
//
// Choosing q. For acc with biased exponent field f (1 for zero and
// subnormals), q = 2^(f - 1075) is its last bit: acc is a multiple of q and
// |acc| < 2^53 q. The room of a run is 2^53 q - |acc|, a multiple of q in
// (0, 2^53 q], so computed exactly.
//
// Testing the elements. Two tests, each only ever failing an element that
// would do (which costs time, never bits):
// - quick: |x| >= 2^(p-1) q, p the precision of the data type. A normal x
//   in [2^e, 2^(e+1)) then has 2^(e+1) > 2^(p-1) q, so its last bit
//   2^(e-p+1) is at least q; a subnormal one then has q below the type's
//   smallest step. Either way x is a multiple of q. Zeros fail it.
// - exact: with C = 2^52 q, for |x| < C the double fl(|x| + C) is |x|
//   rounded to a multiple of q (the doubles in [C, 2C) are q apart) and
//   subtracting C is exact (Sterbenz): the result is |x| exactly when |x|
//   is a multiple of q. Every double of magnitude >= C is a multiple of q.
// NaN fails both tests; infinity passes them but not the bounds below.
//
// Bounding sum |x|. A run of whole blocks takes a cap, a power of two, and
// as many blocks B as B * Count * cap < room allows (Count * cap is a power
// of two, so room / (Count * cap) and its ceiling are exact): every element
// of the run must be at most cap. A piece of Count elements alone is bounded
// by Count * max |x| < room, a power of two times a double, so exact too.
// The build never contracts floating-point expressions, so no addition is
// fused with anything.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "morvane/kernels/in_order_sum.h"

namespace morvane::kernels {
namespace {

template <std::size_t Bytes, class T>
struct InOrderSum {
    // (Lane types that depend on T: GCC drops a vector size that depends on
    // a template parameter from a type that does not.)
    using Double = std::conditional_t<sizeof(T) != 0, double, T>;
    using Int = std::conditional_t<sizeof(T) != 0, std::int64_t, T>;
    typedef Double D __attribute__((vector_size(Bytes)));
    typedef Int I __attribute__((vector_size(Bytes)));
    static constexpr std::size_t L = Bytes / sizeof(double);  // lanes per vector
    typedef T S __attribute__((vector_size(L * sizeof(T))));  // L elements as stored
    static constexpr bool kQuickTest = std::is_same_v<T, float>;
    static constexpr std::uint64_t kPrecision = std::is_same_v<T, float> ? 24 : 53;
    /// Elements per block, and per piece of a block that no run takes.
    static constexpr std::size_t kBlock = kInOrderSumBlock, kPiece = 8;
    /// Blocks in a row none of whose pieces passed, after which the data are
    /// taken to round throughout and the rest is left to the plain chain.
    static constexpr unsigned kPatience = 2;
    /// Bytes ahead of a block that its test asks for.
    static constexpr std::size_t kFetchAhead = 4096;

    static double from_bits(std::uint64_t bits) {
        double d;
        __builtin_memcpy(&d, &bits, sizeof d);
        return d;
    }
    static std::uint64_t bits_of(double d) {
        std::uint64_t bits;
        __builtin_memcpy(&bits, &d, sizeof bits);
        return bits;
    }

    /// The limits that acc sets: the quick test's threshold 2^(p-1) q, the
    /// exact test's C = 2^52 q, and the room. Where no q serves (acc NaN,
    /// infinite, -0 or too large for 2^53 q), nothing fits the room.
    struct Limits {
        double quick, magic, room;
    };
    static Limits limits_of(double acc) {
        const std::uint64_t bits = bits_of(acc);
        std::uint64_t f = bits >> 52 & 0x7ff;
        if (bits == std::uint64_t(1) << 63 || f > 2045) return {__builtin_inf(), 1.0, -1.0};
        if (f == 0) f = 1;
        const double quick = f + kPrecision >= 54 ? from_bits((f + kPrecision - 53) << 52) : __builtin_inf();
        return {quick, from_bits(f << 52), from_bits((f + 1) << 52) - (acc < 0 ? -acc : acc)};
    }

    /// The smallest power of two at or above m >= 0 (infinite past the
    /// largest double, or for NaN).
    static double power_above(double m) {
        const std::uint64_t bits = bits_of(m), f = bits >> 52 & 0x7ff;
        if (f == 0) return from_bits(std::uint64_t(1) << 52);  // zero, subnormals: 2^-1022
        if (f >= 2046) return __builtin_inf();
        return (bits & ((std::uint64_t(1) << 52) - 1)) == 0 ? m : from_bits((f + 1) << 52);
    }

    static D load(const T *p) {
#if defined(__AVX__)
        // (GCC converts a vector of 4 floats to 4 doubles in two halves
        // through memory: the one instruction it should be.)
        if constexpr (std::is_same_v<T, float> && Bytes == 32) return _mm256_cvtps_pd(_mm_loadu_ps(p));
#endif
        S s;
        __builtin_memcpy(&s, p, sizeof s);
        return __builtin_convertvector(s, D);
    }
    static D magnitude(D x) { return reinterpret_cast<D>(reinterpret_cast<I>(x) & std::int64_t(0x7fffffffffffffff)); }
    /// Whether every bit of a mask vector (of Bytes) is set.
    template <class M>
    static bool all_set(M ok) {
#if defined(__AVX__)
        if constexpr (Bytes == 32) {
            const __m256i bits = reinterpret_cast<__m256i>(ok);
            return _mm256_testc_si256(bits, _mm256_set1_epi32(-1));
        }
#endif
#if defined(__SSE2__)
        if constexpr (Bytes == 16) return _mm_movemask_epi8(reinterpret_cast<__m128i>(ok)) == 0xffff;
#endif
        std::uint64_t words[Bytes / 8];
        __builtin_memcpy(words, &ok, Bytes);
        bool all = true;
        for (std::uint64_t w : words) all &= w == ~std::uint64_t(0);
        return all;
    }
    template <std::size_t N>
    static D tree_sum(const D *t) {
        if constexpr (N == 1) return t[0];
        else return tree_sum<N / 2>(t) + tree_sum<N - N / 2>(t + N / 2);
    }
    static double lane_sum(D v) {
        double total = 0;
        for (std::size_t l = 0; l < L; ++l) total += v[l];
        return total;
    }

    /// The data as stored, Bytes at a time, for the tests of a run.
    using Bits = std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>;
    typedef T E __attribute__((vector_size(Bytes)));
    typedef Bits EI __attribute__((vector_size(Bytes)));
    static constexpr std::size_t W = Bytes / sizeof(T);  // elements per stored vector
    static constexpr Bits kMagnitude =
        static_cast<Bits>(~std::uint64_t(0) >> (65 - 8 * sizeof(T)));  // all but the sign

    static E magnitude_as_stored(const T *p) {
        E e;
        __builtin_memcpy(&e, p, sizeof e);
        return reinterpret_cast<E>(reinterpret_cast<EI>(e) & kMagnitude);
    }

    /// A run of whole blocks: the sums of the blocks taken so far (lanes),
    /// their test and cap in the data type, and how many more may join.
    struct Run {
        D lanes;
        T test, cap;
        std::size_t blocks;
    };
    /// The test and cap as T, never letting through more than they do in
    /// double: a quick threshold rounds up to a normal T (or infinity), a cap
    /// down to the largest T, or to 0 below T's normal range.
    static T narrowed_test(double test) {
        if constexpr (std::is_same_v<T, double>) return test;
        else if (test > 0x1.fffffep127) return __builtin_inff();
        else return test < 0x1p-126 ? 0x1p-126f : static_cast<T>(test);
    }
    static T narrowed_cap(double cap) {
        if constexpr (std::is_same_v<T, double>) return cap;
        else if (cap > 0x1.fffffep127) return 0x1.fffffep127f;
        else return cap < 0x1p-126 ? 0.0f : static_cast<T>(cap);
    }
    static Run run_from(double acc, const T *block, std::size_t most) {
        const Limits lim = limits_of(acc);
        E top = E{};
#pragma GCC unroll 16
        for (std::size_t v = 0; v < kBlock / W; ++v) {
            const E ae = magnitude_as_stored(block + v * W);
            top = ae > top ? ae : top;
        }
        double largest = 0;
        for (std::size_t k = 0; k < W; ++k) largest = top[k] > largest ? top[k] : largest;
        const double cap = power_above(largest), quotient = lim.room / (double(kBlock) * cap);
        std::size_t blocks = 0;
        if (quotient > 1) {
            const double fit = __builtin_ceil(quotient) - 1;
            blocks = fit < double(most) ? std::size_t(fit) : most;
        }
        return {D{}, narrowed_test(kQuickTest ? lim.quick : lim.magic), narrowed_cap(cap), blocks};
    }

    /// Adds the block at p to the run's lanes when all its elements pass the
    /// run's test and cap; otherwise leaves the run as it was.
    static bool join(const T *p, Run &run) {
        // The hardware prefetchers alone leave the loop waiting on memory.
        // (By address: near the data's end the fetch reaches past it.)
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + kFetchAhead;
#pragma GCC unroll 4
        for (std::size_t b = 0; b < kBlock * sizeof(T); b += 64)
            __builtin_prefetch(reinterpret_cast<const void *>(ahead + b));
        // The tests on the data as stored (twice the lanes for float).
        EI ok = EI{} - 1;
#pragma GCC unroll 16
        for (std::size_t v = 0; v < kBlock / W; ++v) {
            const E ae = magnitude_as_stored(p + v * W);
            if constexpr (kQuickTest) ok &= ae >= run.test;
            else ok &= (ae + run.test) - run.test == ae;
            ok &= ae <= run.cap;
        }
        if (!all_set(ok)) return false;
        constexpr std::size_t V = kBlock / L;
        D x[V];
#pragma GCC unroll 16
        for (std::size_t v = 0; v < V; ++v) x[v] = load(p + v * L);
        run.lanes += tree_sum<V>(x);
        return true;
    }

    /// Adds the kPiece elements at p to acc as vectors when they pass the
    /// exact test and fit the room acc leaves; otherwise leaves acc as it was.
    static bool add_piece(const T *p, double &acc) {
        constexpr std::size_t V = kPiece / L;
        const Limits lim = limits_of(acc);
        D x[V], top = D{};
        I ok = I{} - 1;
#pragma GCC unroll 8
        for (std::size_t v = 0; v < V; ++v) {
            x[v] = load(p + v * L);
            const D ax = magnitude(x[v]);
            ok &= (ax + lim.magic) - lim.magic == ax;
            top = ax > top ? ax : top;
        }
        double largest = 0;
        for (std::size_t l = 0; l < L; ++l) largest = top[l] > largest ? top[l] : largest;
        if (!all_set(ok) || !(largest * double(kPiece) < lim.room)) return false;
        acc += lane_sum(tree_sum<V>(x));
        return true;
    }

    static std::size_t prefix(const T *data, std::size_t n, double &acc) {
        double a = acc;
        unsigned misses = 0;
        std::size_t i = 0;
        while (i + kBlock <= n) {
            Run run = run_from(a, data + i, (n - i) / kBlock);
            std::size_t taken = 0;
            while (taken < run.blocks && join(data + i, run)) {
                ++taken;
                i += kBlock;
            }
            if (taken > 0) {
                a += lane_sum(run.lanes);
                misses = 0;
                if (taken == run.blocks || i + kBlock > n) continue;  // a new run from here, if any
            }
            // The block fails the run, or no run fits: its pieces one by one.
            bool some = false;
            for (std::size_t j = i; j < i + kBlock; j += kPiece) {
                if (add_piece(data + j, a)) {
                    some = true;
                    continue;
                }
                for (std::size_t k = j; k < j + kPiece; ++k) a += data[k];
            }
            i += kBlock;
            if (some) misses = 0;
            else if (++misses == kPatience) break;
        }
        acc = a;
        return i;
    }
};

}  // namespace
}  // namespace morvane::kernels

#define MORVANE_IN_ORDER_SUM_UNIT(Bytes)                                                     \
    template <class T>                                                                       \
    std::size_t in_order_sum_prefix(const T *data, std::size_t n, double &acc) noexcept {    \
        return InOrderSum<Bytes, T>::prefix(data, n, acc);                                   \
    }                                                                                        \
    template std::size_t in_order_sum_prefix(const float *, std::size_t, double &) noexcept; \
    template std::size_t in_order_sum_prefix(const double *, std::size_t, double &) noexcept;
