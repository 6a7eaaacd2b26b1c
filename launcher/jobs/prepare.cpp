/*
 * Runs the build tool's setup as a child process, polls it on the calling thread and turns its
 * report into progress lines on standard output; path warnings go to standard error. The result is
 * the tool's exit code when that is not 0, 1 when the tool does not start, and 0 otherwise. The
 * version stamp is written only after a run that ended with 0 and left every setup step recorded
 * as done, and build_is_current later compares against it.
 */
#include "launcher/jobs/prepare.h"

#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/steps.h"
#include "launcher/jobs/version.h"

namespace ks::launcher {
namespace {

constexpr double same_line_interval = 60, new_line_interval = 1;
constexpr auto idle_pause = std::chrono::milliseconds(200);
// Counted in bytes, without the line feed that print_line adds.
constexpr std::size_t longest_line = 511;

// Each line goes out whole at once, ending in "\n" alone on every system: a front end splits the
// output at line feeds.
void print_line(std::string_view line) {
    static File* const output = new File(File::standard_output());  // stays open to the end
    std::ignore = output->write(bytes_of(fmt::format("{}\n", line)));
}

}  // namespace

void PrepareProgress::report(float fraction, std::string_view label, bool force, double now) {
    std::string line = fmt::format("progress {:.3f} {}", std::clamp(fraction, 0.0f, 1.0f), label);
    // Cut before the comparison below: last_ holds the cut text, so an uncut line would always
    // look new.
    if (line.size() > longest_line)
        line.resize(longest_line);
    const double since = now - last_time_;
    // With a line printed at second 100, the same line is held back until 160 and a different one
    // until 101. A held line is dropped, not queued; a later call brings a fresh one. The initial
    // last_time_ of -1e9 lets the first line through.
    if (!force && since < (line == last_ ? same_line_interval : new_line_interval))
        return;
    print_(line);
    last_ = std::move(line);
    last_time_ = now;
}

void PrepareProgress::compute(const BuildReport& report, double now) {
    if (const auto progress = running_progress(report))
        this->report(progress->fraction, progress->label, false, now);
}

std::vector<std::string> setup_arguments(std::span<const std::string> arguments) {
    std::vector<std::string> chosen;
    // Index 2 skips the program and "--prepare". "--data D --only lift" leaves "--only lift": the
    // extra increment drops the folder too, and a "--data" at the very end just ends the loop.
    for (std::size_t index = 2; index < arguments.size(); ++index) {
        if (arguments[index] == "--data")
            ++index;
        else if (!arguments[index].starts_with("--data="))
            chosen.push_back(arguments[index]);
    }
    return chosen;
}

void stamp_build(const LauncherPaths& paths) {
    std::ignore = replace_text(path_of_utf8(paths.build) / "built_version", own_version());
}

bool build_is_current(const LauncherPaths& paths) {
    // A stamp that is missing or unreadable reads as "", which never equals a version, since that
    // begins with "v".
    return read_text(path_of_utf8(paths.build) / "built_version").value_or("") == own_version();
}

int prepare_main(std::span<const std::string> arguments) {
    const ResolvedPaths resolved =
        resolve_paths(arguments, utf8_path(own_program_path()), PathSwitches::from_environment());
    for (const std::string& warning : resolved.warnings)
        fmt::print(stderr, "{}\n", warning);
    const LauncherPaths& paths = resolved.paths;

    BuildJob job;
    std::optional<ToolRun> run = build_tool_run(paths, "setup");
    if (run) {
        const std::vector<std::string> extra = setup_arguments(arguments);
        run->arguments.insert(run->arguments.end(), extra.begin(), extra.end());
    }
    if (!run || !job.start(*run)) {
        print_line(build_tool_error_text(paths));
        return 1;
    }
    PrepareProgress progress(print_line);
    progress.report(0, "Starting the build", true, now_seconds());
    while (job.running()) {
        if (!job.poll())
            std::this_thread::sleep_for(idle_pause);
        // Called even when the poll brought nothing, because this is what repeats an unchanged
        // line after a minute.
        progress.compute(job.report(), now_seconds());
    }

    const BuildReport& report = job.report();
    if (report.exit_code != 0) {
        for (const std::string& line : report.kept_log)
            print_line(line);
        return report.exit_code;
    }
    // A run that skipped steps (--only, --status) builds nothing that can be played.
    const SetupState state = read_setup_state(path_of_utf8(paths.build));
    // Exit code 0 alone does not prove a whole build, so the recorded steps decide; returning here
    // leaves an existing stamp as it was.
    if (!std::ranges::all_of(setup_step_names,
                             [&](std::string_view step) { return state.is_done(step); })) {
        print_line("The game is not built yet: this run did not finish every step of setup.");
        return 0;
    }
    stamp_build(paths);
    // Forced, since a line printed less than a second ago would suppress this one and no later
    // call would make up for it.
    progress.report(1, "Ready to play", true, now_seconds());
    return 0;
}

}  // namespace ks::launcher
