#include "tests/runtime/services/fs/other_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace ks::fs {

OtherProcess::OtherProcess() {
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    id_ = static_cast<std::uint64_t>(child);
}

OtherProcess::~OtherProcess() { end(); }

// Until it is waited for, a process that has ended is still there to kill(2).
void OtherProcess::end() {
    if (std::exchange(ended_, true))
        return;
    kill(static_cast<pid_t>(id_), SIGKILL);
    waitpid(static_cast<pid_t>(id_), nullptr, 0);
}

}  // namespace ks::fs
