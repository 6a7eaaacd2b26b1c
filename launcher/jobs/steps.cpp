/*
 * Turns a run's report into what the player sees: a fraction, row states and labels. Tool steps
 * are looked up by name to an index into one table, and step_complete is the single rule for
 * whether a step is finished, on which both build_fraction and shown_rows rest. The headless build
 * goes through running_progress, which uses the same fraction.
 */
#include "launcher/jobs/steps.h"

#include <algorithm>

namespace ks::launcher {
namespace {

// tool_step_index takes its index from the setup names and others use it in tool_steps, so a table
// in another order would give wrong weights and verbs; the assertion below stops compilation
// instead.
constexpr bool names_follow_setup() {
    for (std::size_t index = 0; index < tool_steps.size(); ++index) {
        if (tool_steps[index].name != setup_step_names[index])
            return false;
    }
    return true;
}
static_assert(names_follow_setup() && tool_steps.size() == setup_step_names.size());

// The steps whose files are counted while they run.
bool counts_files(std::string_view step) { return step == "compile" || step == "convert"; }

// The running step's share of what its counted files say is done.
float counted_share(const BuildReport& report) {
    // The test of the total also keeps the division below from dividing by zero.
    if (!counts_files(report.current_step) || report.counter_total < 1)
        return 0;
    // With a weight of 47 and 200 of 400 files this is 0.47 * 200 / 400 = 0.235.
    return tool_step_weight(report.current_step) * static_cast<float>(report.counter_done) /
           static_cast<float>(report.counter_total);
}

bool contains(const auto& names, std::string_view name) {
    return std::ranges::find(names, name) != std::ranges::end(names);
}

std::string counted_note(const BuildReport& report) {
    return fmt::format("{} of {} files", report.counter_done, report.counter_total);
}

}  // namespace

int tool_step_index(std::string_view name) {
    const auto index = setup_step_index(name);
    return index ? static_cast<int>(*index) : -1;
}

float tool_step_weight(std::string_view name) {
    const int index = tool_step_index(name);
    return index < 0 ? 0.0f : static_cast<float>(tool_steps[index].weight) / 100.0f;
}

std::string_view tool_step_verb(std::string_view name) {
    const int index = tool_step_index(name);
    return index < 0 ? "working" : tool_steps[index].verb;
}

const std::vector<ShownStep>& shown_steps() {
    // Built on the first call and kept. The tool step names are compared exactly with those in a
    // report.
    static const std::vector<ShownStep> steps = {
        {"1", "Check your dump", "Tools, version and every data file", {"deps", "verify"}},
        {"2", "Extract and apply mods", "Code files and your code mods", {"convert", "mods"}},
        {"3", "Translate the code", "Switch code to portable C", {"tables", "lift"}},
        {"4", "Compile", "The longest step", {"compile"}},
        {"5", "Link and finish", "The game library and its self-test", {"link", "check"}},
    };
    return steps;
}

std::string_view word_of(StepState state) {
    constexpr std::string_view words[] = {"done", "run", "fail", "wait"};
    // The enum value is the index, so the words must stay in the order of StepState.
    return words[static_cast<int>(state)];
}

bool step_complete(const BuildView& view, std::string_view step) {
    // While a known step runs, only its position counts: with index 5 running, steps 0 to 4 are
    // complete and 5 to 8 are not, even if an earlier build recorded them as done.
    const int current = tool_step_index(view.report.current_step);
    if (view.running && current >= 0)
        return tool_step_index(step) >= 0 && tool_step_index(step) < current;
    // With no known step running, this run's own list counts; the recorded steps join it only once
    // no build runs.
    return contains(view.report.done_steps, step) ||
           (!view.running && contains(view.recorded_done, step));
}

float build_fraction(const BuildView& view) {
    float sum = 0;
    bool all = true;
    for (const ToolStep& step : tool_steps) {
        const bool complete = step_complete(view, step.name);
        all = all && complete;
        sum += complete ? static_cast<float>(step.weight) / 100.0f : 0.0f;
    }
    // Returned outright because the float weights, added up, may miss 1 by a rounding error.
    if (!view.running && all)
        return 1.0f;
    // Only a running build gets credit for part of a step; after a failure the fraction falls back
    // to whole steps.
    if (view.running)
        sum += counted_share(view.report);
    return std::clamp(sum, 0.0f, 1.0f);
}

// The cast cuts off the decimals, so adding 0.5 rounds: 0.236 gives 24.1 and thus 24. This holds
// for fractions from 0 up.
int percent_of(float fraction) { return static_cast<int>(fraction * 100.0f + 0.5f); }

ShownRows shown_rows(const BuildView& view) {
    ShownRows shown;
    for (const ShownStep& step : shown_steps()) {
        ShownRow row{.note = std::string(step.note)};
        // Failure and running are tested before completion, so a row whose step failed in this run
        // shows that even when all its steps are recorded as done.
        if (!view.running && contains(step.tool_steps, view.report.failed_step)) {
            row.state = StepState::fail;
        } else if (view.running && contains(step.tool_steps, view.report.current_step)) {
            row.state = StepState::run;
            row.verb = tool_step_verb(view.report.current_step);
            if (counts_files(view.report.current_step) && view.report.counter_total >= 1)
                row.note = counted_note(view.report);
            // Taken before the row is added, when the size is still this row's index.
            shown.active = static_cast<int>(shown.rows.size());
        } else if (std::ranges::all_of(step.tool_steps, [&](std::string_view name) {
                       return step_complete(view, name);
                   })) {
            row.state = StepState::done;
        }
        shown.rows.push_back(std::move(row));
    }
    return shown;
}

std::optional<Progress> running_progress(const BuildReport& report) {
    if (tool_step_index(report.current_step) < 0)
        return std::nullopt;
    std::string label(tool_step_verb(report.current_step));
    // The cast matters because toupper is undefined for a negative char. The label is never empty,
    // as each verb in the table has text.
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    if (counts_files(report.current_step) && report.counter_total > 0)
        label += " " + counted_note(report);
    // While a step runs, those before it are the complete ones: the tool has finished or skipped
    // them.
    return Progress{build_fraction({.report = report, .running = true}), label};
}

}  // namespace ks::launcher
