#include "core/crash_report.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <cstdio>

#include "core/dispatch.h"
#include "core/exit.h"
#include "tests/runtime/support/guest.h"
#include "tests/runtime/support/windows/debugged_ending.h"

namespace ks::core {
namespace {

using testing::HasSubstr;

// The report is the filter of what nobody handled: a system library that catches a fault of its
// own (here kernel32 probing an address) goes on, and only a fault that nothing takes ends the
// game.
TEST(CrashReportOnWindows, LeavesWhatALibraryHandlesItselfAndReportsWhatNothingHandles) {
    const test::Ending ending = test::ending_of([] {
        install_crash_report();
        std::printf("probed: %d\n", IsBadReadPtr(reinterpret_cast<void*>(0x18), 4));
        std::fflush(stdout);
        *reinterpret_cast<volatile int*>(0x18) = 1;
    });
    EXPECT_EQ(ending.code, exit_host_exception);
    EXPECT_THAT(ending.console,
                HasSubstr("probed: 1\n\nHOST EXCEPTION 0xc0000005 at host address"));
    EXPECT_THAT(ending.console, HasSubstr("  writing address 0x18\nguest call stack"));
}

// A trap raises its continuable exception, which a debugger would stop at; without one it reaches
// the report under its own code. So does a trap before the image load has installed the report,
// as the game library's static constructors may meet one.
TEST(CrashReportOnWindows, ATrapRaisesItsExceptionAndEndsInTheReport) {
    for (const bool report_installed : {true, false}) {
        for (const auto& [trap, line, code] :
             {std::tuple{+[] { guest_trap("test condition", 0x1234); },
                         "\nGUEST TRAP: test condition (0x1234)\n", "0xe0000001"},
              {+[] { guest_unimpl(0x5678, 0xd503201f, "hint"); },
               "\nUNTRANSLATED INSTRUCTION at 0x5678: d503201f (hint)\n", "0xe0000002"}}) {
            const test::Ending ending = test::ending_of([&] {
                if (report_installed)
                    install_crash_report();
                // Where a debugger would look first.
                AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS* exception) -> LONG {
                    std::printf("raised 0x%lx\n", exception->ExceptionRecord->ExceptionCode);
                    return EXCEPTION_CONTINUE_SEARCH;
                });
                trap();
            });
            EXPECT_EQ(ending.code, exit_host_exception) << code << report_installed;
            EXPECT_THAT(ending.console, HasSubstr(line + std::string("raised ") + code +
                                                  "\n\nHOST EXCEPTION " + code));
            EXPECT_THAT(ending.console, HasSubstr("guest call stack (innermost first):\n"));
        }
    }
}

// A debugger stops at a trap, before the image load as after it, and a trap that it continues
// ends the host with the trap's own code.
TEST(CrashReportOnWindows, ADebuggerStopsAtATrapAndMayGoOn) {
    for (const bool report_installed : {true, false}) {
        for (const auto& [trap, code, exit_code] :
             {std::tuple{+[] { guest_trap("test condition", 0x1234); }, 0xE0000001u,
                         exit_trap_continued},
              {+[] { guest_unimpl(0x5678, 0xd503201f, "hint"); }, 0xE0000002u,
               exit_fatal_report}}) {
            const test::DebuggedEnding debugged = test::ending_under_debugger([&] {
                if (report_installed)
                    install_crash_report();
                trap();
            });
            EXPECT_EQ(debugged.stops, std::vector{code}) << code << report_installed;
            EXPECT_EQ(debugged.ending.code, exit_code) << code << report_installed;
            EXPECT_THAT(debugged.ending.console, testing::Not(HasSubstr("HOST EXCEPTION")));
        }
    }
}

}  // namespace
}  // namespace ks::core
