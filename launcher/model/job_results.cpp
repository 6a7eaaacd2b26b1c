// What the end of a build tool run leaves on the screens: the build stamp, the error texts of the
// build and the texture conversion, and the rows of the dump checks.
#include <algorithm>

#include "base/text.h"
#include "launcher/jobs/prepare.h"
#include "launcher/jobs/steps.h"
#include "launcher/model/view_model.h"

namespace ks::launcher {
namespace {

// Past this the collected error text takes no further line.
constexpr std::size_t error_text_limit = 600;

constexpr std::string_view modified_dump_text =
    "The dump differs from the supported version. Turn on \"Use a modified dump\" to build it "
    "anyway.";

// A line of blanks alone finds npos, which min turns into the line's length, so the result is
// empty.
std::string_view without_leading_blanks(std::string_view line) {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    return line;
}

// The tool's own account of a failure: the lines that followed the failed step's line, or any
// kept line that holds "FAILED", joined. That line itself only opens the account.
std::string failure_text(const BuildReport& report) {
    std::string text;
    bool collecting = false;
    for (std::size_t i = 0; i < report.kept_log.size(); ++i) {
        // Tested before the append, so the line at failure_text_from is itself included; the
        // "FAILED" test comes after it, so that line is left out unless collecting had already
        // begun.
        collecting = collecting || (report.failure_text_from && i >= *report.failure_text_from);
        const std::string_view line = without_leading_blanks(report.kept_log[i]);
        // The limit is checked before a line is added, so the text may pass it: at 590 characters
        // a line of 200 still goes in and makes 791.
        if (collecting && !line.empty() && text.size() < error_text_limit) {
            if (!text.empty())
                text += ' ';
            text += line;
        }
        collecting = collecting || line.contains("FAILED");
    }
    return text;
}

}  // namespace

// Settles a finished build or texture run. The job kind is cleared first, and the closing
// refresh_progress redraws the screen from the report.
void ViewModel::end_of_build(bool) {
    const JobKind kind = std::exchange(job_kind_, JobKind::none);
    const BuildReport& report = job_.report();
    // A run stopped so that the game can start is no failure, so play_after_stop_ skips the
    // failure texts whatever the exit code.
    if (report.exit_code == 0 || play_after_stop_) {
        if (kind == JobKind::build) {
            stamp_build(settings_.paths);
        } else {
            // Without a break the last warning wins; 9 is the length of "warning: ".
            for (const std::string& line : report.kept_log) {
                if (const std::size_t at = line.find("warning: "); at != std::string::npos)
                    vars_.build_error = line.substr(at + 9);
            }
        }
    } else {
        // Three sources in turn: the tool's account, then its first "ksbuild: " line, then a text
        // of the launcher's own, so a failed run does not end without an explanation.
        vars_.build_error = failure_text(report);
        if (vars_.build_error.empty()) {
            for (const std::string& line : report.kept_log) {
                if (const std::size_t at = line.find("ksbuild: "); at != std::string::npos) {
                    vars_.build_error = line.substr(at + 9);
                    break;
                }
            }
        }
        if (vars_.build_error.empty()) {
            if (kind == JobKind::textures)
                vars_.build_error = "The texture conversion was stopped. Settings goes on with it.";
            else if (!report.failed_step.empty())
                vars_.build_error = "The " + report.failed_step + " step failed; see build/logs.";
            else
                vars_.build_error = "The build was stopped.";
        }
    }
    refresh_status();
    if (vars_.screen == "build")
        refocus_ = true;
    // The flag is cleared as it is read, so the end of a later run does not start the game again.
    if (std::exchange(play_after_stop_, false))
        play_requested_ = true;
    refresh_progress();
}

// Serves during the check and at its end: while it runs a single row names the current step,
// afterwards a single row gives the verdict.
void ViewModel::read_check_output() {
    const BuildReport& report = job_.report();
    std::vector<CheckRow> rows;
    bool modified = false;
    for (const std::string& line : report.kept_log) {
        std::string text(without_leading_blanks(line));
        const bool names_option = text.contains("--accept-modified");
        modified = modified || names_option || text.starts_with("warning:");
        if (names_option)
            text = modified_dump_text;
        if (!text.empty() && !text.starts_with("setup:") && !text.starts_with("Start the game:"))
            rows.push_back({.text = std::move(text), .right = "", .state = ""});
    }
    // Set but not cleared here: a later check without the warning leaves it on.
    if (modified)
        vars_.dump_modified = true;
    if (!job_.running()) {
        vars_.checking = false;
        // The verdict rests on the "verify" step being done, not on the exit code.
        vars_.verified = std::ranges::find(report.done_steps, "verify") != report.done_steps.end();
        if (vars_.verified) {
            vars_.checks = {{.text = "Version verified", .right = "", .state = "done"}};
        } else if (!rows.empty()) {
            // The last line kept is taken as the reason for the failure.
            rows.back().state = "fail";
            vars_.checks = {rows.back()};
        } else {
            vars_.checks = {
                {.text = "The dump did not pass the checks", .right = "", .state = "fail"}};
        }
        job_kind_ = JobKind::none;
    } else {
        vars_.checks = {{.text = std::string(tool_step_verb(report.current_step)),
                         .right = "",
                         .state = "run"}};
    }
}

}  // namespace ks::launcher
