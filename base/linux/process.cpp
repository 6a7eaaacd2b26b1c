// Processes through fork and exec.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/env.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Close-on-exec, or a child that another thread starts meanwhile would hold the write end open.
struct Pipe {
    File read_end, write_end;

    static Result<Pipe> create() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return system_failure();
        return Pipe{File(ends[0]), File(ends[1])};
    }
};

// Our variables that the command names are left out first, then those with a value are added. With
// A=1 and B=2 here, and a command that removes A and sets B to 3, the child gets only B=3.
std::vector<std::string> child_environment(const Command& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (!command.environment.contains(std::string(split(*entry, '=').front())))
            entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : command.environment) {
        if (value)
            entries.push_back(name + '=' + *value);
    }
    return entries;
}

// The pointers lead into `words`, which must stay alive and unchanged until exec has used them.
std::vector<char*> null_terminated(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs between fork and exec, where nothing may allocate or lock. Returns only on failure.
void become_child(const Command& command, int output, bool own_group, char** argv, char** envp) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A group of its own lets one signal reach the child and what it starts. It exists before
    // exec, and so before `start` returns.
    if (own_group)
        ::setpgid(0, 0);
    const char* input_path = command.input.empty() ? "/dev/null" : command.input.c_str();
    const int input = ::open(input_path, O_RDONLY | O_CLOEXEC);
    // Sharing one descriptor for both streams keeps their text in the order written. The copies
    // that dup2 makes lose the close-on-exec flag, so they survive exec while the originals close.
    const int errors = command.capture_errors ? output : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || errors < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
        ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
        return;
    if (command.folder.empty() || ::chdir(command.folder.c_str()) == 0)
        ::execvpe(argv[0], argv, envp);
}

// Takes `output` by value so that our copy of the write end closes on return; while it stayed
// open, `drain` would never see the end of the pipe.
Result<pid_t> start(const Command& command, File output, bool own_group) {
    // Everything that allocates is prepared before the fork.
    std::vector<std::string> words = command.arguments;
    words.insert(words.begin(), command.program);
    std::vector<std::string> variables = child_environment(command);
    std::vector<char*> argv = null_terminated(words);
    std::vector<char*> envp = null_terminated(variables);

    // A successful exec closes this pipe; a failed one sends its error number through it.
    Pipe report = KS_TRY(Pipe::create());
    const pid_t child = ::fork();
    if (child < 0)
        return system_failure();
    if (child == 0) {
        become_child(command, output.descriptor(), own_group, argv.data(), envp.data());
        // Saved at once, since the write below may change errno.
        const int number = errno;
        std::ignore = ::write(report.write_end.descriptor(), &number, sizeof number);
        ::_exit(127);
    }
    // Our own write end must go first, or the read below would wait forever after a successful
    // exec.
    report.write_end = {};
    std::uint8_t number[sizeof(int)];
    // A successful exec leaves 0 bytes to read, so the child is running. A whole int means that it
    // failed, and the child is reaped here because no caller will learn its number.
    if (report.read_end.read(number) != sizeof number)
        return child;
    ::waitpid(child, nullptr, 0);
    return system_failure(load<int>(number));
}

bool has_passed(Deadline deadline) { return deadline && Clock::now() >= *deadline; }

// Reads until every writer is gone (true) or the deadline passes (false).
bool drain(const File& pipe, Deadline deadline, std::string& text) {
    constexpr int deadline_check_ms = 20;
    while (!has_passed(deadline)) {
        pollfd readable{.fd = pipe.descriptor(), .events = POLLIN};
        // With a deadline the wait ends every 20 ms so that the loop can test it; without one it
        // lasts until something happens. A timeout or an interruption just goes round again.
        if (::poll(&readable, 1, deadline ? deadline_check_ms : -1) <= 0)
            continue;
        char block[1 << 16];
        const ssize_t size = ::read(pipe.descriptor(), block, sizeof block);
        if (size > 0)
            text.append(block, size);
        else if (size == 0 || errno != EINTR)
            return true;
    }
    return false;
}

// Whether the child ends before the deadline. It stays a zombie, which keeps its group's number
// from being reused before the group is signalled.
bool ends_in_time(pid_t child, Deadline deadline) {
    // The pause doubles from 50 microseconds up to 20 ms, so short runs are noticed quickly and
    // long ones cost little. Without a deadline waitid itself blocks.
    for (auto pause = 50us;; pause = std::min<std::chrono::microseconds>(pause * 2, 20ms)) {
        // Cleared each time, so that si_pid matches only when waitid has reported the child.
        siginfo_t info{};
        const int status =
            ::waitid(P_PID, child, &info, WEXITED | WNOWAIT | (deadline ? WNOHANG : 0));
        if (info.si_pid == child || (status != 0 && errno != EINTR))
            return true;
        if (has_passed(deadline))
            return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

RunOutput run_captured(const Command& command, TimeLimit limit) {
    const Clock::time_point began = Clock::now();
    const Deadline deadline = limit ? Deadline(began + *limit) : std::nullopt;

    Result<Pipe> pipe = Pipe::create();
    // A run that never starts keeps the code -1, so `ok()` is false although `finished` stays
    // true.
    if (!pipe)
        return {.text = pipe.error()};
    const Result<pid_t> child = start(command, std::move(pipe->write_end), limit.has_value());
    if (!child)
        return {.text = fmt::format("{}: {}", to_valid_utf8(command.program), child.error())};

    std::string bytes;
    // The output is read before the wait, because a child that fills the pipe stops until someone
    // empties it.
    const bool drained = drain(pipe->read_end, deadline, bytes);
    const bool finished = ends_in_time(*child, deadline);
    // Reached only with a time limit, so the child leads its own group and the negative number
    // names that group. It also ends helpers that hold the pipe open after the child has exited in
    // time; `finished` is then still true.
    if (!drained || !finished)
        ::kill(-*child, SIGKILL);

    int status = 0;
    // Reaps the child, which frees its number, so this must follow the kill. Death by a signal
    // leaves the code at -1.
    const bool exited = ::waitpid(*child, &status, 0) == *child && WIFEXITED(status);
    return {
        .text = to_valid_utf8(bytes),
        .finished = finished,
        .code = finished && exited ? WEXITSTATUS(status) : -1,
        .secs = std::chrono::duration<double>(Clock::now() - began).count(),
    };
}

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry)
        names.emplace_back(split(*entry, '=').front());
    return names;
}

std::optional<std::string> find_in_path(std::string_view name) {
    using std::filesystem::perms;
    constexpr perms executable = perms::owner_exec | perms::group_exec | perms::others_exec;
    const std::string search_path = env::text("PATH").value_or("");
    for (const std::string_view folder : split(search_path, ':')) {
        const Path candidate = Path(folder) / name;
        std::error_code ignored;
        const auto status = std::filesystem::status(candidate, ignored);
        // An empty entry in PATH, which a shell takes as the current folder, is skipped. Execute
        // permission for anyone is enough, even if this process lacks it.
        if (!folder.empty() && is_regular_file(status) &&
            (status.permissions() & executable) != perms::none)
            return text_of(candidate);
    }
    return std::nullopt;
}

const std::string_view program_suffix = "";
const std::string_view system_name = "linux";

unsigned own_process_id() { return ::getpid(); }

std::vector<std::string> program_arguments(int argc, char** argv) {
    // With an argc of 0 the range is empty instead of starting past its end.
    return {argv + std::min(argc, 1), argv + argc};
}

Path own_program_path() {
    // On a failure the returned path is empty.
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

}  // namespace ks
