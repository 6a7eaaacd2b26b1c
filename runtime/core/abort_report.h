// The end of the host when one of its services cannot serve a call of the game.
#pragma once

#include "core/exit.h"

namespace ks::core {

// Prints the message and the guest's call site, on the console and in the trace.
template <class... Args>
[[noreturn]] void guest_abort_report(const Ctx& c, PrintfFormat<Args...> format,
                                     const Args&... arguments) {
    const std::string line =
        string_printf("%.511s (guest caller 0x%llx)\n",
                      string_printf<Args...>(format, arguments...), guest_caller(c));
    trace_write(line);
    exit_printf(exit_fatal_report, "\n%s", line);
}

}  // namespace ks::core
