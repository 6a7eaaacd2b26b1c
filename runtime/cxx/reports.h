// How the guest's C++ run time ends the program: each of these exits with exit_fatal_report.
#pragma once

#include <string_view>

#include "core/guest.h"
#include "core/printf.h"

namespace ks::cxx {

[[noreturn]] void exit_with_guest_stack();

// Also describes the exception that is in flight or being handled.
[[noreturn]] void nncxxrt_terminate_report(Ctx& c, std::string_view reason);

[[noreturn]] void report_runtime_error(const Ctx& c, std::string_view message);

template <class... Args>
[[noreturn]] void nncxxrt_runtime_error(const Ctx& c, core::PrintfFormat<Args...> format,
                                        const Args&... arguments) {
    report_runtime_error(c, core::string_printf<Args...>(format, arguments...));
}

}  // namespace ks::cxx
