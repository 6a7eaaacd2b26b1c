// Windows has no fork: the copy of the process is this program run again for the current test
// alone, as GoogleTest runs its death tests there. The copy runs the test up to the same call of
// ending_of, runs that action alone, and ends; the calls before it return at once, as the actions
// of forks leave the parent unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/env.h"
#include "base/process.h"
#include "tests/runtime/support/guest.h"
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

}  // namespace

Ending ending_of(const std::function<void()>& action) {
    const int call = number_of_this_call();
    if (const auto chosen = env::integer(chosen_call)) {
        if (call != *chosen)
            return {Ending::returned, ""};
        std::fflush(nullptr);
        const int console = _wopen(Path(*env::text(console_file)).c_str(),
                                   _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
        _dup2(console, _fileno(stdout));
        [&]() noexcept { action(); }();
        std::fflush(nullptr);
        std::_Exit(code_of_return);
    }

    const Scratch scratch;
    const Path console = scratch / "console";
    const RunOutput run = run_captured({
        .program = own_program_path().string(),
        .arguments = {"--gtest_filter=" + current_test_name()},
        .environment = {{chosen_call, std::to_string(call)}, {console_file, console.string()}},
    });
    // An exception that nothing handled ends a process with its code, which is above 255.
    const int code = run.code >= 0 && run.code <= 255 ? run.code : Ending::killed;
    return {code == code_of_return ? Ending::returned : code,
            is_file(console) ? scratch.read("console") : run.text};
}

}  // namespace ks::test
