// The steps of a build as the launcher shows them: the build tool's nine steps with their share of
// the whole build and what they are doing, five larger steps for the screens, and the one set of
// rules that turns a run's report into complete steps, step states and a progress fraction.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/setup_steps.h"
#include "launcher/jobs/build_job.h"

namespace ks::launcher {

struct ToolStep {
    std::string_view name;
    int weight;  // per cent of the whole build
    std::string_view verb;
};

constexpr std::array<ToolStep, 9> tool_steps = {{
    {setup_step_names[0], 1, "checking tools"},
    {setup_step_names[1], 6, "checking your dump"},
    {setup_step_names[2], 1, "unpacking"},
    {setup_step_names[3], 1, "applying mods"},
    {setup_step_names[4], 4, "reading the SDK"},
    {setup_step_names[5], 20, "translating"},
    {setup_step_names[6], 47, "compiling"},
    {setup_step_names[7], 18, "linking"},
    {setup_step_names[8], 2, "self-testing"},
}};

// -1 for a name that is no step (compared exactly).
int tool_step_index(std::string_view name);
float tool_step_weight(std::string_view name);           // a fraction; 0 for no step
std::string_view tool_step_verb(std::string_view name);  // "working" for no step

struct ShownStep {
    std::string_view id, title, note;
    std::vector<std::string_view> tool_steps;
};

const std::vector<ShownStep>& shown_steps();

enum class StepState { done, run, fail, wait };
std::string_view word_of(StepState state);  // "done", "run", "fail", "wait"

// What the rules look at: the job's report, whether it is a build that still runs, and the steps
// that setup_state.json records as done.
struct BuildView {
    const BuildReport& report;
    bool running = false;
    std::span<const std::string> recorded_done = {};
};

bool step_complete(const BuildView& view, std::string_view step);

// The build screen's fraction, 0 to 1; exactly 1 when no build runs and every step is complete.
float build_fraction(const BuildView& view);

// The percentage that goes with a fraction, rounded.
int percent_of(float fraction);

struct ShownRow {
    StepState state = StepState::wait;
    std::string verb;  // of a running row
    std::string note;  // the step's own, or "12 of 400 files" while those are counted
};

struct ShownRows {
    std::vector<ShownRow> rows;  // one a shown step
    int active = -1;             // the running row, or -1
};

ShownRows shown_rows(const BuildView& view);

// What the headless build reports while a step runs: its fraction and a label such as
// "Compiling 200 of 400 files". Nothing while no step of the table runs.
struct Progress {
    float fraction;
    std::string label;
};

std::optional<Progress> running_progress(const BuildReport& report);

}  // namespace ks::launcher
