/*
 * Starts, watches and ends one child through posix_spawn, its output going to a pipe or a log
 * file. `native_` lives from a successful `start` until `close`. `reaped_` tells that the child
 * was collected; from then on its process number may be reused, so `wait` and `stop` check the
 * flag before they touch the number. `stop` merely sends the kill, `wait` collects the child and
 * sets `code_`, and `close` does both before it drops the handles.
 */
#include "launcher/jobs/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace ks::launcher {
namespace {

// The pointers lead into `words`, which must outlive them and stay unchanged.
std::vector<char*> null_terminated(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The file actions and attributes of one spawn, released with the object.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

}  // namespace

struct ChildProcess::Native {
    pid_t pid;
    File pipe;
};

Environment current_environment() {
    Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::size_t equals = text.find('=');
        // Splits at the first "=", so "A=b=c" gives A the value "b=c"; entries without a name are
        // skipped. Of a repeated name the first value stays.
        if (equals != std::string_view::npos && equals > 0)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() { close(); }

bool ChildProcess::start(const std::vector<std::string>& arguments, const Path& folder,
                         const Path& log, const Environment& environment) {
    close();
    if (arguments.empty())
        return false;

    File output, read_end;
    if (log.empty()) {
        int ends[2];
        // Close-on-exec keeps both ends out of other children; the copies that dup2 makes lose the
        // flag, so this child keeps its output. Only our read end is made non-blocking: the
        // child's writes still wait when the pipe is full.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read_end = File(ends[0]);
        output = File(ends[1]);
        ::fcntl(read_end.descriptor(), F_SETFL, O_NONBLOCK);
    } else {
        // Opened here and not in the child, so a relative log path counts from our folder, not
        // from `folder`.
        output = File(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (output.descriptor() < 0)
            return false;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, output.descriptor(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.descriptor(), STDERR_FILENO);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
    // A group of its own, led by the child, which `stop` ends whole. Signals that we ignore or
    // block would otherwise stay so in the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Group 0 makes the child's process number the number of its group, which is what `stop`
    // passes to killpg.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // The values set above take effect only through these flags.
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words = arguments;
    // The child enters its folder before it starts the program, which must not depend on ours.
    if (words[0].contains('/') && !words[0].starts_with('/')) {
        // A bare name such as "curl" is left alone for the search in PATH, while "build/tool"
        // would otherwise be looked for under `folder`.
        std::error_code error;
        words[0] = std::filesystem::absolute(words[0], error).string();
    }
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + '=' + value);
    // From here on `words` and `variables` must not change, since both arrays point into them.
    std::vector<char*> argv = null_terminated(words), envp = null_terminated(variables);

    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(),
                       envp.data()) != 0)
        return false;
    native_ = std::make_unique<Native>(pid, std::move(read_end));
    reaped_ = stopped_ = false;
    code_ = -1;
    return true;
}

std::string ChildProcess::read_available() {
    std::string text;
    if (!native_ || native_->pipe.descriptor() < 0)
        return text;
    char block[4096];
    // An empty pipe (EAGAIN) and a closed one (0) both end the loop; an interrupted read is tried
    // again.
    for (;;) {
        const ssize_t size = ::read(native_->pipe.descriptor(), block, sizeof block);
        if (size > 0)
            text.append(block, static_cast<std::size_t>(size));
        else if (size < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return text;
}

bool ChildProcess::wait(int milliseconds) {
    if (!native_)
        return false;
    if (reaped_)
        return true;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // waitpid has no time limit, so this polls, with pauses that double from 0.1 ms up to 10 ms.
    // With 0 milliseconds it looks once and does not sleep.
    for (auto pause = std::chrono::microseconds(100);;) {
        int status = 0;
        const pid_t done = ::waitpid(native_->pid, &status, WNOHANG);
        // An error other than an interruption counts as the end, with code -1; otherwise `close`
        // could loop forever.
        if (done == native_->pid || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            // `stopped_` is asked first, so a stopped child gives 1 and not 137 (128 + SIGKILL's
            // 9). Otherwise exit status 3 gives 3.
            code_ = done < 0              ? -1
                    : stopped_            ? 1
                    : WIFEXITED(status)   ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

void ChildProcess::stop() {
    if (!native_ || reaped_)
        return;
    stopped_ = true;
    // Until it is collected, the leader keeps the group's number from being reused.
    ::killpg(native_->pid, SIGKILL);
}

void ChildProcess::close() {
    if (native_ && !reaped_) {
        stop();
        // SIGKILL cannot be caught or ignored, so the wait lasts only until the system has ended
        // the child.
        while (!wait(1000)) {
        }
    }
    // `code_` is left as it is, so `exit_code` still answers after a close.
    native_.reset();
}

}  // namespace ks::launcher
