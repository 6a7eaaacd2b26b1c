#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "launcher/update/updater.h"

extern char** environ;

namespace ks::launcher {

int relaunch_launcher(const std::string& exe) {
    // The new launcher takes our place: our standard streams, so that its messages reach whoever
    // started us, and our process group, so that what stops us from the terminal stops it too.
    std::string program = exe;
    char* const arguments[] = {program.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ks::launcher
