// The copy of the process is a fork.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::test {

Ending ending_of(const std::function<void()>& action) {
    constexpr int code_of_return = 213;
    const Scratch scratch;
    const File console = must(File::create(scratch / "console"));
    // Text still in a buffer would be copied by the fork and written a second time, into the
    // child's console.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(console.descriptor(), STDOUT_FILENO);
        // An exception must not unwind into the test runner's copy: noexcept turns it into
        // std::terminate.
        [&]() noexcept { action(); }();
        std::fflush(nullptr);
        // Skips the exit handlers and static destructors that the child has inherited.
        std::_Exit(code_of_return);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : Ending::killed;
    return {code == code_of_return ? Ending::returned : code, scratch.read("console")};
}

}  // namespace ks::test
