// The ways in which the host ends. None of them returns, unwinds or stops the other threads first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/guest.h"
#include "core/trace.h"

namespace ks::core {

// A self-test ends with the number of its failures instead.
enum ExitCode : int {
    exit_normal = 0,
    exit_startup_failed = 1,
    exit_trap_continued = 2,  // in a debugger
    exit_fatal_report = 3,    // also an untranslated instruction that a debugger continued
    exit_host_exception = 4,  // also every trap without a debugger
    exit_refused = 5,         // the strict audit, a failed Vulkan call, an unknown renderer, ...
    exit_renderer_failed = 6,
    exit_missing_input = 7,  // no main.npdm beside main.elf, and no KS_MAIN_STACK
    exit_program_switch = 86,
    exit_no_sdk_image = 99,
};

// Prints the exit reports and ends the process without running destructors.
// Of several threads that get here, the first one decides.
[[noreturn]] void runtime_exit(int code);

// The same without the reports: for an end that the game chose, or one before it has begun.
[[noreturn]] void exit_without_reports(int code);

// Prints a message on the console, then runtime_exit.
template <class... Args>
[[noreturn]] void exit_printf(ExitCode code, PrintfFormat<Args...> format,
                              const Args&... arguments) {
    buffered_printf<Args...>(format, arguments...);
    runtime_exit(code);
}

// For what would abort on the console: prints "GUEST TRAP", the guest's registers and its call
// stack. A handler gives guest_caller(c) as the address.
[[noreturn]] void guest_trap(std::string_view text, std::uint64_t address);

// The same at the call that entered the running handler, for code that has no Ctx at hand.
[[noreturn]] void guest_trap(std::string_view text);

// A module's last words. It runs while other threads go on, and perhaps after a crash, so it
// must not wait for a lock that a handler may hold.
struct ExitReport {
    std::function<std::string()> text;
    bool also_in_trace = false;
};

// Reports are printed in the order in which start-up adds them.
void add_exit_report(ExitReport report);

}  // namespace ks::core
