// lu, solve, inverse, det, rank, qr, cholesky, eig and svd.

#include <type_traits>
#include <utility>

#include "bindings.h"
#include "morvane/linalg/cholesky.h"
#include "morvane/linalg/eigen.h"
#include "morvane/linalg/determinant.h"
#include "morvane/linalg/inverse.h"
#include "morvane/linalg/lu.h"
#include "morvane/linalg/qr.h"
#include "morvane/linalg/rank.h"
#include "morvane/linalg/solve.h"
#include "without_gil.h"

namespace morvane::py {

// Turns Python calls on type-erased arrays into typed linear algebra calls and hands the results
// back as Python objects. Each entry picks the element type through visit_numeric, visit_float or,
// for the two operands of solve, visit_same_numeric, then computes inside without_gil with
// factorisation_work as the size estimate. The result objects are built only after without_gil has
// returned, since creating them needs the interpreter lock. Results with several parts become
// tuples whose arrays are moved in.
static nb::object wrap(MvnArray a) { return nb::cast(std::move(a), nb::rv_policy::move); }

/// Operations of a factorisation of A (rows x cols x the smaller of the two):
/// a bound on the work of every entry here, which decides whether it runs
/// without the interpreter lock.
template <class T>
static std::size_t factorisation_work(const Array<T> &A) {
    // Without two dimensions there may be no shape()[1] to read, so the element count stands in,
    // and the operation itself still receives the array.
    if (A.ndim() != 2) return A.size();
    const std::size_t m = A.shape()[0], n = A.shape()[1];
    // A 100 x 40 matrix passes 100, 40 and 40.
    return work_of(m, n, m < n ? m : n);
}

/// A as f64: itself, or its f32 elements converted.
template <class T>
static decltype(auto) as_float64(const Array<T> &a) {
    // decltype(auto) lets the f64 branch return a reference to the caller's array, where plain
    // auto would copy it. The result must therefore not outlive the argument.
    if constexpr (std::is_same_v<T, double>) return (a);
    else return convert<double>(a);
}

/// Calls f with the typed array for the four numeric element types; bool
/// arrays are refused with the caller's message.
template <class F>
static auto visit_numeric(const MvnArray &a, const char *bool_message, F &&f) {
    using R = decltype(f(std::declval<const Array<double> &>()));
    // R is taken from the f64 call, and the explicit return type gives the bool branch, which only
    // throws, the same type as the others.
    return visit_array(a, [&](const auto &arr) -> R {
        using T = element_of<decltype(arr)>;
        // The discarded branch keeps f from being instantiated for bool, so the callbacks need not
        // compile for it.
        if constexpr (std::is_same_v<T, bool>) throw nb::type_error(bool_message);
        else return f(arr);
    });
}

/// Calls f with the typed array of an f32 or f64 array; integer and bool
/// arrays are refused.
template <class F>
static nb::object visit_float(const MvnArray &a, const char *message, F &&f) {
    return visit_array(a, [&](const auto &arr) -> nb::object {
        using T = element_of<decltype(arr)>;
        if constexpr (std::is_floating_point_v<T>) return f(arr);
        else throw nb::type_error(message);
    });
}

static nb::object index_array(const std::vector<std::size_t> &perm) {
    Array<std::int64_t> out(perm.size());
    // A permutation 2, 0, 1 becomes an i64 array of length 3 with the same entries.
    for (std::size_t i = 0; i < perm.size(); ++i) out.data()[i] = static_cast<std::int64_t>(perm[i]);
    return wrap(std::move(out));
}

nb::object lu(const MvnArray &a) {
    return visit_numeric(a, "lu does not support bool arrays", [](const auto &arr) -> nb::object {
        auto f = without_gil(factorisation_work(arr), [&] { return arr.lu(); });
        nb::object perm = index_array(f.perm);
        return nb::make_tuple(wrap(std::move(f.L)), wrap(std::move(f.U)), perm);
    });
}

nb::object solve(nb::object A, nb::object b) {
    // Both operands stay in this frame until the solve is done, because the typed arrays are
    // reached through them.
    std::optional<Operand> a = to_array_operand(A), rhs = to_array_operand(b);
    if (!a || !rhs) throw nb::type_error("solve expected arrays");
    return visit_same_numeric(**a, **rhs, "solve", [](const auto &m, const auto &y) -> nb::object {
        return wrap(without_gil(factorisation_work(m), [&] { return morvane::solve(m, y); }));
    });
}

nb::object inverse(const MvnArray &a) {
    return visit_numeric(a, "inverse does not support bool arrays", [](const auto &arr) -> nb::object {
        return wrap(without_gil(factorisation_work(arr), [&] { return arr.inverse(); }));
    });
}

nb::object det(const MvnArray &a) {
    return visit_numeric(a, "det does not support bool arrays", [](const auto &arr) -> nb::object {
        using T = element_of<decltype(arr)>;
        const determinant_t<T> d = without_gil(factorisation_work(arr), [&] { return determinant(arr); });
        if constexpr (std::is_integral_v<T>) {
            // Passing the full width of d avoids narrowing it to a C integer first. The flag -1
            // means native byte order and signed, so a determinant of -2 arrives as -2.
            PyObject *o = PyLong_FromNativeBytes(&d, sizeof d, -1);
            if (!o) throw nb::python_error();
            // The call returned a new reference, so it is taken over without another increment.
            return nb::steal(o);
        } else {
            return element_to_python<T>(d);
        }
    });
}

std::size_t rank(const MvnArray &a, double tol) {
    // The callback yields a plain std::size_t, so R is that type here and not a Python object.
    return visit_numeric(a, "rank does not support bool arrays", [&](const auto &arr) {
        return without_gil(factorisation_work(arr), [&] { return arr.rank(tol); });
    });
}

nb::object qr(const MvnArray &a) {
    return visit_numeric(a, "qr does not support bool arrays", [](const auto &arr) -> nb::object {
        auto f = without_gil(factorisation_work(arr), [&] { return arr.qr(); });
        return nb::make_tuple(wrap(std::move(f.Q)), wrap(std::move(f.R)));
    });
}

nb::object cholesky(const MvnArray &a) {
    return visit_numeric(a, "cholesky does not support bool arrays", [](const auto &arr) -> nb::object {
        return wrap(without_gil(factorisation_work(arr), [&] { return arr.cholesky(); }));
    });
}

nb::object eig(const MvnArray &a) {
    return visit_float(a, "eig requires a float array (f32 or f64)", [](const auto &arr) -> nb::object {
        // The conversion of f32 input sits inside the callback, so it shares the unlocked stretch,
        // and its temporary lives until eig_sym returns.
        EigSymResult r =
            without_gil(factorisation_work(arr), [&] { return eig_sym(as_float64(arr), eigen_stop_tolerance); });
        return nb::make_tuple(wrap(std::move(r.values)), wrap(std::move(r.vectors)));
    });
}

nb::object svd(const MvnArray &a) {
    return visit_float(a, "svd requires a float array (f32 or f64)", [](const auto &arr) -> nb::object {
        SvdResult r =
            without_gil(factorisation_work(arr), [&] { return morvane::svd(as_float64(arr), svd_cut_tolerance); });
        return nb::make_tuple(wrap(std::move(r.U)), wrap(std::move(r.S)), wrap(std::move(r.Vt)));
    });
}

}  // namespace morvane::py
