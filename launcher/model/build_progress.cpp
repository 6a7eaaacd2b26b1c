// The build screen: how far the build tool's run has got, from its report, the step table and
// what setup_state.json records as done.
#include <fmt/format.h>

#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/steps.h"
#include "launcher/jobs/system.h"
#include "launcher/model/view_model.h"

namespace ks::launcher {
namespace {

constexpr std::size_t shown_log_lines = 16;

// Switches unit at 60 and rounds to whole numbers: 42.3 gives "42 s", 200 gives "3 min".
std::string elapsed_text(double seconds) {
    return seconds < 60 ? fmt::format("{:.0f} s", seconds)
                        : fmt::format("{:.0f} min", seconds / 60);
}

// The size is compared before subtracting because an unsigned difference would wrap below zero; 20
// lines start at index 4, and 10 lines are kept whole.
std::vector<std::string> last_lines(const std::vector<std::string>& lines) {
    const std::size_t from = lines.size() > shown_log_lines ? lines.size() - shown_log_lines : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

bool counts_files(std::string_view step) { return step == "compile" || step == "convert"; }

// toupper is undefined for negative values other than EOF, so the byte goes through unsigned char
// first.
std::string capitalised(std::string_view text) {
    std::string result(text);
    if (!result.empty())
        result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

}  // namespace

// An unset folder, a failed query and zero free bytes all drop the disk part and leave the thread
// count. A gigabyte is 1e9 bytes here, so 53,687,091,200 bytes read as 53.7 GB.
std::string ViewModel::free_footer() const {
    const unsigned threads = processor_count();
    const auto free = settings_.paths.repo.empty() ? std::nullopt
                                                   : free_bytes(path_of_utf8(settings_.paths.repo));
    if (!free || *free == 0)
        return fmt::format("{} threads", threads);
    return fmt::format("{} threads · {:.1f} GB free", threads, static_cast<double>(*free) / 1e9);
}

// Rewrites the build screen's variables. A texture conversion fills its own texts and returns
// early; otherwise the report and the steps recorded on disk go together into one view, from which
// the fraction and the rows are derived.
void ViewModel::refresh_progress() {
    const BuildReport& report = job_.report();
    const bool job = job_.running();
    const double elapsed = now_seconds() - report.start_time;
    vars_.build_footer = free_footer();

    if (job && job_kind_ == JobKind::textures) {
        const int done = report.counter_done, total = report.counter_total;
        vars_.building = vars_.converting = true;
        // A total of 0 would divide by zero, so it shows as an empty bar; 3 of 12 gives 0.25.
        vars_.progress = total >= 1 ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
        vars_.percent = percent_of(vars_.progress);
        vars_.phase = "converting textures";
        vars_.build_aside =
            fmt::format("Archive {} of {} · {} so far", done, total, elapsed_text(elapsed));
        vars_.build_line =
            vars_.stale ? "Converting textures. Stop it to rebuild; Settings goes on with it later."
                        : "Converting textures. Play stops it; Settings goes on with it later.";
        vars_.log = last_lines(report.kept_log);
        // The step rows keep what the last build refresh put there.
        return;
    }

    const bool running = job && job_kind_ == JobKind::build;
    // Read afresh on each such refresh, so steps recorded on disk since the last one are seen.
    const SetupState recorded = settings_.paths.build.empty()
                                    ? SetupState{}
                                    : read_setup_state(path_of_utf8(settings_.paths.build));
    const BuildView view{.report = report, .running = running, .recorded_done = recorded.done};
    vars_.progress = build_fraction(view);
    const bool complete = !running && vars_.progress >= 1.0f;

    const ShownRows shown = shown_rows(view);
    const auto& table = shown_steps();
    vars_.steps.clear();
    int active = shown.active;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const ShownStep& step = table[k];
        const ShownRow& row = shown.rows[k];
        StepRow out{.num = std::string(step.id),
                    .name = std::string(step.title),
                    .note = row.note,
                    .right = "",
                    .state = std::string(word_of(row.state))};
        switch (row.state) {
        case StepState::run: out.right = row.verb; break;
        case StepState::fail: out.right = "Stopped"; break;
        case StepState::done: {
            out.right = "Done";
            // A row that stands for several tool steps has no single detail to show, so it keeps
            // "Done"; so does a row whose detail is empty.
            if (step.tool_steps.size() == 1) {
                const auto detail = report.step_details.find(std::string(step.tool_steps[0]));
                if (detail != report.step_details.end() && !detail->second.empty())
                    out.right = detail->second;
            }
            break;
        }
        case StepState::wait: out.right = running ? "Next" : ""; break;
        }
        vars_.steps.push_back(std::move(out));
    }

    std::string demo;
    // The demo replaces the states, the active row and the progress, but not the rows' other
    // texts. With 2 and five rows, rows 0 and 1 are done, row 2 runs, and progress is 2.1 / 5 =
    // 0.42. Text that is no number counts as 0 through atoi.
    const bool demo_on = text_switch("KS_BUILD_DEMO", demo);
    if (demo_on) {
        const int k = std::atoi(demo.c_str());
        const int rows = static_cast<int>(vars_.steps.size());
        for (int i = 0; i < rows; ++i)
            vars_.steps[static_cast<std::size_t>(i)].state = i < k    ? "done"
                                                             : i == k ? "run"
                                                                      : "wait";
        active = k < 0 ? 0 : std::min(k, rows - 1);
        vars_.progress =
            std::clamp((static_cast<float>(k) + 0.1f) / static_cast<float>(rows), 0.0f, 1.0f);
    }
    // Taken after the demo's override, so that the percentage matches the bar.
    vars_.percent = percent_of(vars_.progress);

    vars_.building = running;
    vars_.converting = false;
    // The order decides: a running build hides an earlier failure, and a failed step wins over
    // progress made, so a build that failed half way reads "Stopped", not "Paused".
    if (running)
        vars_.phase = tool_step_verb(report.current_step);
    else if (complete)
        vars_.phase = "Ready";
    else if (!report.failed_step.empty())
        vars_.phase = "Stopped";
    else if (vars_.progress > 0)
        vars_.phase = "Paused";
    else
        vars_.phase = "Not started";

    // A negative active row counts as the first: -1 gives step 1, and 2 gives step 3.
    const int r = std::max(active, 0) + 1;
    const int rows = static_cast<int>(vars_.steps.size());
    if (running) {
        vars_.build_aside =
            fmt::format("Step {} of {} · {} so far", r, rows, elapsed_text(elapsed));
        vars_.build_line = capitalised(tool_step_verb(report.current_step));
        // Until a total is known the count is left out, so "0 of 0 files" does not appear.
        if (counts_files(report.current_step) && report.counter_total >= 1)
            vars_.build_line +=
                fmt::format(" {} of {} files", report.counter_done, report.counter_total);
        vars_.build_line += ". Close the window any time and it resumes.";
    } else {
        vars_.build_aside = demo_on ? fmt::format("Step {} of {} · demo", r, rows) : vars_.phase;
        if (complete)
            vars_.build_line = vars_.stale ? "Built by an older version. Rebuild to play."
                                           : "Built from your dump. Ready to play.";
        else if (!report.failed_step.empty())
            vars_.build_line = "The build stopped. Show the log to see why, then build again.";
        else if (vars_.progress > 0)
            vars_.build_line = "Paused part way. Build to go on from where it stopped.";
        else
            vars_.build_line = "Not built yet.";
    }
    vars_.log = last_lines(report.kept_log);
}

}  // namespace ks::launcher
