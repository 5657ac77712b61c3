// How parallel work runs: the thread setting (set_num_threads, get_num_threads)
// and the instruction set the kernels were chosen for (instruction_set).

#include <stdexcept>

#include "bindings.h"
#include "morvane/kernels/isa.h"
#include "morvane/kernels/table.h"
#include "morvane/thread_pool.h"

namespace morvane::py {

void set_num_threads(nb::handle n) {
    if (!PyIndex_Check(n.ptr())) throw nb::type_error("set_num_threads: n must be an int");
    nb::object index = nb::steal(PyNumber_Index(n.ptr()));
    if (!index.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow > 0) throw std::overflow_error("set_num_threads: n is too large");
    if (overflow < 0 || v < 1) throw nb::value_error("set_num_threads: n must be at least 1");
    morvane::set_num_threads(static_cast<std::size_t>(v));
}

std::size_t get_num_threads() { return morvane::get_num_threads(); }

const char *instruction_set() { return kernels::isa_name(kernels::active_kernels().isa); }

}  // namespace morvane::py
