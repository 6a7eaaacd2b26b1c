// Windows has no fork: the copy of the process is this program run again for the current test
// alone, as GoogleTest runs its death tests there. The copy runs the test up to the same call of
// ending_of, runs that action alone, and ends; the calls before it return at once, as the actions
// of forks leave the parent unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/env.h"
#include "base/process.h"
#include "base/windows/handle.h"
#include "base/windows/system_error.h"
#include "tests/runtime/support/guest.h"
#include "tests/runtime/support/windows/debugged_ending.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

constexpr int code_of_return = 213;
constexpr const char* chosen_call = "KS_TEST_ENDING_CALL";
constexpr const char* console_file = "KS_TEST_ENDING_CONSOLE";

std::string current_test_name() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}

// Which call of ending_of this is in the current test, from 0.
int number_of_this_call() {
    static std::string test_of_last_call;
    static int calls = 0;
    if (const std::string test = current_test_name(); test != test_of_last_call) {
        test_of_last_call = test;
        calls = 0;
    }
    return calls++;
}

// In the copy, runs the action if this is the chosen call and ends; true in the original.
bool is_original(int call, const std::function<void()>& action) {
    const auto chosen = env::integer(chosen_call);
    if (!chosen)
        return true;
    if (call != *chosen)
        return false;
    std::fflush(nullptr);
    const int console = _wopen(Path(*env::text(console_file)).c_str(),
                               _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    _dup2(console, _fileno(stdout));
    [&]() noexcept { action(); }();
    std::fflush(nullptr);
    std::_Exit(code_of_return);
}

Ending ending_of_code(int code, const Path& console, const std::string& output) {
    // An exception that nothing handled ends a process with its code, which is above 255.
    code = code >= 0 && code <= 255 ? code : Ending::killed;
    return {code == code_of_return ? Ending::returned : code,
            is_file(console) ? read_text(console).value_or("") : output};
}

// Debugs the process until it ends: the first sight of a trap's exception is continued, as from a
// debugger that stopped there, and everything else is passed on.
int debug_until_the_end(std::vector<std::uint32_t>& stops) {
    constexpr DWORD trap_codes = 0xE0000000;
    for (DEBUG_EVENT event{};;) {
        if (!WaitForDebugEvent(&event, INFINITE))
            return Ending::killed;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT: CloseHandle(event.u.CreateProcessInfo.hFile); break;
        case LOAD_DLL_DEBUG_EVENT: CloseHandle(event.u.LoadDll.hFile); break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_DEBUG_INFO& exception = event.u.Exception;
            const DWORD code = exception.ExceptionRecord.ExceptionCode;
            if ((code & 0xFFFFFFF0) == trap_codes && exception.dwFirstChance)
                stops.push_back(code);
            else if (code != EXCEPTION_BREAKPOINT)  // the loader's, where a debugger begins
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return static_cast<int>(event.u.ExitProcess.dwExitCode);
        default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
}

}  // namespace

Ending ending_of(const std::function<void()>& action) {
    const int call = number_of_this_call();
    if (!is_original(call, action))
        return {Ending::returned, ""};

    const Scratch scratch;
    const Path console = scratch / "console";
    const RunOutput run = run_captured({
        .program = own_program_path().string(),
        .arguments = {"--gtest_filter=" + current_test_name()},
        .environment = {{chosen_call, std::to_string(call)}, {console_file, console.string()}},
    });
    return ending_of_code(run.code, console, run.text);
}

DebuggedEnding ending_under_debugger(const std::function<void()>& action) {
    const int call = number_of_this_call();
    if (!is_original(call, action))
        return {{Ending::returned, ""}, {}};

    const Scratch scratch;
    const Path console = scratch / "console";
    const ScopedEnv chosen(chosen_call, std::to_string(call));
    const ScopedEnv console_name(console_file, console.string());
    std::wstring command_line = L"\"" + own_program_path().wstring() + L"\" --gtest_filter=" +
                                windows::wide(current_test_name());
    // The copy's own test output, of the calls it passes over, is not this test's.
    SECURITY_ATTRIBUTES inherited{.nLength = sizeof inherited, .bInheritHandle = TRUE};
    const windows::Handle nowhere(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherited,
                                              OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{.cb = sizeof startup,
                         .dwFlags = STARTF_USESTDHANDLES,
                         .hStdOutput = nowhere.get(),
                         .hStdError = nowhere.get()};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process))
        return {{Ending::killed, "the copy did not start"}, {}};
    const windows::Handle thread(process.hThread), copy(process.hProcess);
    DebuggedEnding debugged;
    debugged.ending = ending_of_code(debug_until_the_end(debugged.stops), console, "");
    return debugged;
}

}  // namespace ks::test
