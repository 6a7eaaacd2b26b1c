// A child process that the launcher keeps an eye on while it runs: the build tool, the game, curl
// and tar. Each starts in a process group (on Windows, a job object) of its own, so that a stop
// ends whatever it started too. Its output goes to a pipe that is read without blocking, or to a
// log file.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::launcher {

// A whole environment, name to value, as a child receives it.
using Environment = std::map<std::string, std::string>;

// This process's environment as it stands.
Environment current_environment();

// A command of a tool: what to start, where, and with what environment.
struct ToolRun {
    std::vector<std::string> arguments;  // the program first
    Path folder;
    Environment environment;
};

class ChildProcess {
public:
    ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // as `close`

    // Starts `arguments` (the program first: a path, or a name looked up in PATH). An empty
    // `folder` keeps ours; an empty `log` sends standard output and error to the pipe, else both
    // go to that file, created anew. Standard input is /dev/null. An earlier start is closed
    // first (see `close`). False, holding nothing, when it cannot be started.
    bool start(const std::vector<std::string>& arguments, const Path& folder, const Path& log,
               const Environment& environment);

    bool running() const { return native_ != nullptr; }

    // All that the pipe holds at this moment; never waits. Empty without a pipe.
    std::string read_available();

    // Whether the child has ended within `milliseconds`; its exit code is then `exit_code`.
    bool wait(int milliseconds);
    bool exited() { return wait(0); }

    // The code of a child that has ended: its exit status, 128 + the signal that ended it, 1 after
    // `stop`, and -1 when the system could not say (on Windows 0, as a clean end). On Windows the
    // code of an exception that ended it is its exit status.
    int exit_code() const { return code_; }

    // Kills the child and every process of its group. Its end is seen by `wait` as usual.
    void stop();

    // Closes the pipe and forgets the child; a child to be ended is stopped first. On Linux a
    // child that still runs is killed with its group and collected, so that no zombie is left; on
    // Windows it runs on, as do the processes of its job.
    void close();

private:
    struct Native;  // the system's handles of a child that was started, until `close`
    std::unique_ptr<Native> native_;
    bool reaped_ = false, stopped_ = false;
    int code_ = -1;
};

// Runs a program to its end, draining its output as it comes: all that it wrote, and its exit
// code (-1 when it did not start).
struct ToolOutput {
    std::string text;
    int code = -1;
};
ToolOutput run_tool_capture(const ToolRun& run);

}  // namespace ks::launcher
