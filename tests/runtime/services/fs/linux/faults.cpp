// The faults come through ptrace: the child stops at the entry and the exit of each system call,
// and a call that is to fail is turned into one that does not exist, whose result is then changed.
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "tests/runtime/services/fs/crash.h"
#include "tests/support/support.h"

namespace ks::fs::crash {
namespace {

constexpr long file_calls[] = {
    SYS_openat, SYS_read,  SYS_write,      SYS_fsync,      SYS_close, SYS_rename, SYS_unlink,
    SYS_mkdir,  SYS_rmdir, SYS_newfstatat, SYS_getdents64, SYS_stat,  SYS_fstat,  SYS_flock,
};

// A process for each, since the cost of one is small here.
Attempt attempt_one(Fault fault, int at, Victim victim, const Path& folder) {
    const pid_t child = fork();
    if (child == 0) {
        dup2(test::must(File::create("/dev/null")).descriptor(), STDOUT_FILENO);
        _exit(ptrace(PTRACE_TRACEME, 0, 0, 0) == 0 && raise(SIGSTOP) == 0
                  ? run_victim(victim, folder)
                  : 99);
    }
    Attempt result;
    int status = 0, calls = 0;
    bool entering = false, counting = false, failing = false;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        ptrace(PTRACE_SYSCALL, child, 0, 0);
        waitpid(child, &status, 0);
        user_regs_struct registers;
        if (!WIFSTOPPED(status))
            break;
        if (WSTOPSIG(status) != SIGTRAP || ptrace(PTRACE_GETREGS, child, 0, &registers) != 0)
            throw std::runtime_error("the victim has crashed");
        if ((entering = !entering)) {
            const long call = static_cast<long>(registers.orig_rax);
            counting ^= call == SYS_getppid;
            failing = counting && std::ranges::count(file_calls, call) != 0 &&
                      (calls++ == at || (result.met_fault && fault == Fault::fail_from_then_on));
            // A close that fails has closed all the same.
            if (failing && call != SYS_close)
                registers.orig_rax = -1;
        } else if (failing) {
            registers.rax = -EIO;
        }
        result.met_fault |= failing;
        ptrace(PTRACE_SETREGS, child, 0, &registers);
        if (failing && fault == Fault::kill) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

void mark() { syscall(SYS_getppid); }

std::vector<Attempt> attempt(Fault fault, int first_at, Victim victim,
                             const std::vector<Path>& folders) {
    std::vector<Attempt> attempts;
    for (const Path& folder : folders)
        attempts.push_back(attempt_one(fault, first_at + ssize(attempts), victim, folder));
    return attempts;
}

}  // namespace ks::fs::crash
