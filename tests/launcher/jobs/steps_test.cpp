/*
 * Pins the arithmetic and wording that turn a build tool's report into progress: an overall
 * fraction, five rows with a state and a note, and the label of a headless run. Tables of
 * BuildReport values go through build_fraction, shown_rows and running_progress. All three rest on
 * the weights of the tool's steps, so a changed weight shifts the expected fractions here.
 */
#include "launcher/jobs/steps.h"

#include <gmock/gmock.h>

namespace ks::launcher {
namespace {

// Joins the rows' words into one string, so that a mismatch prints every row at once.
std::string states_of(const ShownRows& shown) {
    std::vector<std::string_view> words;
    for (const ShownRow& row : shown.rows)
        words.push_back(word_of(row.state));
    return fmt::to_string(fmt::join(words, " "));
}

TEST(BuildSteps, NamesWeightsAndTexts) {
    // Case counts: with a capital the name is unknown and gives -1. An unknown name still has a
    // weight of 0 and a general verb.
    EXPECT_EQ(tool_step_index("Compile"), -1);
    EXPECT_EQ(tool_step_index("check"), 8);
    EXPECT_FLOAT_EQ(tool_step_weight("deps"), 0.01f);
    EXPECT_FLOAT_EQ(tool_step_weight("compile"), 0.47f);
    EXPECT_FLOAT_EQ(tool_step_weight("textures"), 0);
    EXPECT_EQ(tool_step_verb("textures"), "working");
    // Weights are hundredths of the bar: if they did not add up to 100, a finished build would not
    // end at 1.
    int sum = 0;
    for (const ToolStep& step : tool_steps)
        sum += step.weight;
    EXPECT_EQ(sum, 100);
}

TEST(BuildSteps, StatesAndFractions) {
    const std::vector<std::string> all_recorded(setup_step_names.begin(), setup_step_names.end());
    // The first seven steps, deps to compile. Their weights add up to 80, hence the 0.80 of the
    // failed link.
    const std::vector<std::string> before_link(setup_step_names.begin(),
                                               setup_step_names.begin() + 7);
    const struct {
        std::string name;
        BuildReport report;
        bool running;
        std::vector<std::string> recorded;
        float fraction;
        std::string states;
        int active;
        std::string active_note;
    } cases[] = {
        {"lift runs",
         {.current_step = "lift"},
         true,
         {},
         0.13f,
         "done done run wait wait",
         2,
         "Switch code to portable C"},
        {"compile counts",
         {.current_step = "compile", .counter_done = 100, .counter_total = 400},
         true,
         {},
         0.4475f,
         "done done done run wait",
         3,
         "100 of 400 files"},
        {"compile, no count",
         {.current_step = "compile"},
         true,
         {},
         0.33f,
         "done done done run wait",
         3,
         "The longest step"},
        {"all recorded", {}, false, all_recorded, 1.0f, "done done done done done", -1, ""},
        {"link failed",
         {.done_steps = before_link, .failed_step = "link"},
         false,
         {},
         0.80f,
         "done done done done fail",
         -1,
         ""},
        // While it runs, the state file does not count: only what this run reported.
        {"no step yet",
         {.done_steps = {"deps"}},
         true,
         all_recorded,
         0.01f,
         "wait wait wait wait wait",
         -1,
         ""},
    };
    for (const auto& row : cases) {
        const BuildView view{
            .report = row.report, .running = row.running, .recorded_done = row.recorded};
        // For "compile counts", the steps before compile give 0.33 and a quarter of its files
        // gives 0.47 * 100 / 400 = 0.1175, together 0.4475.
        EXPECT_NEAR(build_fraction(view), row.fraction, 1e-6) << row.name;
        const ShownRows shown = shown_rows(view);
        EXPECT_EQ(states_of(shown), row.states) << row.name;
        EXPECT_EQ(shown.active, row.active) << row.name;
        // An active row of -1 means that no step runs, and it must not be used as an index.
        if (row.active >= 0)
            EXPECT_EQ(shown.rows[row.active].note, row.active_note) << row.name;
    }
    // Rounds to the nearest percent: 44.75 becomes 45.
    EXPECT_EQ(percent_of(0.4475f), 45);
}

TEST(BuildSteps, HeadlessLabels) {
    const struct {
        BuildReport report;
        std::string line;
    } cases[] = {
        {{.current_step = "lift"}, "0.130 Translating"},
        {{.current_step = "verify"}, "0.010 Checking your dump"},
        {{.current_step = "check"}, "0.980 Self-testing"},
        {{.current_step = "compile"}, "0.330 Compiling"},
        {{.current_step = "compile", .counter_done = 200, .counter_total = 400},
         "0.565 Compiling 200 of 400 files"},
        {{.current_step = "convert", .counter_done = 1, .counter_total = 2},
         "0.075 Unpacking 1 of 2 files"},
    };
    for (const auto& row : cases) {
        const auto progress = running_progress(row.report);
        ASSERT_TRUE(progress) << row.line;
        // The steps before the current one count as done although the report does not list them:
        // convert at 1 of 2 files lands on 0.075, halfway through its own span.
        EXPECT_EQ(fmt::format("{:.3f} {}", progress->fraction, progress->label), row.line);
    }
    EXPECT_FALSE(running_progress({}));
    EXPECT_FALSE(running_progress({.current_step = "textures"}));
}

}  // namespace
}  // namespace ks::launcher
