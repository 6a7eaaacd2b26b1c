// One run of the build tool (`setup`, `textures`) read while it runs: its step lines become the
// current step, the finished and failed steps and the file counters of the long steps; all other
// lines are kept, the newest few hundred of them. Nothing here has a thread of its own: the owner
// polls the job, which never blocks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "launcher/jobs/child_process.h"

namespace ks::launcher {

// A monotonic clock in seconds, which all the launcher's timing uses.
double now_seconds();

// What a run has reported so far. Between runs it keeps the last run's report.
struct BuildReport {
    int exit_code = 0;  // 0 until the run ends; 1 after a stop
    std::string current_step;
    std::vector<std::string> done_steps;              // in the order they ended, repeats included
    std::map<std::string, std::string> step_details;  // what followed ": ok", such as "2.4s"
    std::string failed_step;
    // Where in `kept_log` the lines that followed the failed step's line begin: the tool's own
    // account of the failure. None before a failure.
    std::optional<std::size_t> failure_text_from;
    std::vector<std::string> kept_log;        // output that is no step line; the newest 101 to 200
    int counter_done = 0, counter_total = 0;  // files of the current step; total 0 when unknown
    double start_time = 0;
};

class BuildJob {
public:
    // The compile step's progress lines, under the repository.
    static constexpr std::string_view compile_log = "build/logs/compile.log";

    // Refuses while a run is going. Clears the report and starts `run`, whose folder is the
    // repository. False when the tool cannot be started.
    bool start(const ToolRun& run, double now = now_seconds());

    // Ends the run with all that it started; the next `poll` sees the end.
    void stop() { child_.stop(); }

    bool running() const { return child_.running(); }

    // Reads what has come, and sees the end of the run. Whether anything changed.
    bool poll(double now = now_seconds());

    const BuildReport& report() const { return report_; }

    // One line of output. Public for its tests; `poll` calls it.
    void parse_line(std::string_view line);

private:
    void read_compile_log();
    void keep(std::string_view line);

    BuildReport report_;
    ChildProcess child_;
    Path repository_;
    std::string pending_;
    double last_compile_poll_ = 0;
    std::uint64_t compile_log_start_ = 0, compile_log_seen_ = 0;
};

// "[12/340]" at the start of `text`: both numbers, or nothing.
std::optional<std::pair<int, int>> bracket_count(std::string_view text);

}  // namespace ks::launcher
