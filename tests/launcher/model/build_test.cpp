/*
 * Drives the ViewModel through builds and dump checks against the fixture's scripted tool, and
 * compares the variables that the screen shows. A test starts a job and then turns update() until
 * the job has ended, since that is how the tool's output reaches the variables. The script picks
 * its behaviour by the dump's name, so a path such as /broken or /modified selects the case.
 */
#include <gmock/gmock.h>

#include <thread>

#include "base/text.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;

// The state words in row order, so that one matcher compares the whole column.
std::vector<std::string> step_states(const ModelVariables& vars) {
    std::vector<std::string> states;
    for (const StepRow& row : vars.steps)
        states.push_back(row.state);
    return states;
}

TEST(ModelBuild, ChoosingTheDumpAndBuildingWalksTheNineSteps) {
    test::ModelRepository repo;
    ViewModel model(repo.settings(), repo.host);
    EXPECT_EQ(model.vars().status_title, "NOT BUILT YET");
    EXPECT_EQ(model.vars().menu.front().action, "setup");

    // The chosen folder is held until the next update(), which puts it into dump.
    model.folder_chosen("/games/my dump");
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(model.vars().dump, "/games/my dump");
    model.toggle_move();
    model.start_build();
    EXPECT_TRUE(model.vars().leaving);
    // Screens change by the host's clock, not by real time: were it left at 0, the title would
    // stay on show.
    repo.host.clock = 1;
    const std::vector<float> seen = test::ModelRepository::run_job(model);

    // The script adds a line for each run, so this also shows that the tool ran just once. It
    // joins its arguments with spaces, which is why the dump's own space stands bare.
    EXPECT_EQ(
        repo.folder.read("arguments"),
        fmt::format("setup --repo {} --dump /games/my dump --move-dump\n", repo.folder.path()));
    EXPECT_EQ(model.vars().screen, "build");
    // The bar moves forward only, through the steps and through the compile step's files.
    std::vector<float> moving;
    // Frames come far more often than progress does; repeats are dropped so that the size below
    // counts real moves.
    for (const float fraction : seen) {
        if (moving.empty() || fraction != moving.back())
            moving.push_back(fraction);
    }
    EXPECT_TRUE(std::ranges::is_sorted(moving)) << testing::PrintToString(moving);
    // Frames are not tied to the tool's steps and may miss a short one, so a minimum is asked for
    // and not an exact list.
    EXPECT_GE(moving.size(), 8u) << testing::PrintToString(moving);
    // Compile begins at 0.33 and each of its three files adds 0.47 / 3, about 0.157.
    EXPECT_TRUE(std::ranges::any_of(moving, [](float f) { return f > 0.3f && f < 0.77f; }));
    EXPECT_EQ(model.vars().progress, 1.0f);
    EXPECT_EQ(model.vars().percent, 100);
    EXPECT_EQ(model.vars().phase, "Ready");
    EXPECT_EQ(model.vars().build_line, "Built from your dump. Ready to play.");
    EXPECT_THAT(step_states(model.vars()), ElementsAre("done", "done", "done", "done", "done"));
    // The script does not write this stamp: the launcher adds it after a build that succeeded.
    EXPECT_EQ(repo.folder.read("build/built_version"), own_version());
    EXPECT_EQ(model.vars().status_title, "READY");
    EXPECT_EQ(model.vars().menu.front().action, "play");
}

TEST(ModelBuild, WhileRunningTheScreenNamesTheStepAndItsFiles) {
    test::ModelRepository repo;
    ViewModel model(repo.settings(), repo.host);
    model.start_build();
    bool seen_compile = false;
    // The deadline turns a state that never shows up into a failure instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (model.job_runs() && !seen_compile && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        model.update(std::chrono::steady_clock::now());
        const ModelVariables& vars = model.vars();
        // The phase can say compiling before a count is known, when the note is still a general
        // text, so both are awaited.
        if (vars.phase == "compiling" && vars.steps[3].note.ends_with(" of 3 files")) {
            seen_compile = true;
            EXPECT_TRUE(vars.building);
            // The tool's nine steps fold into five rows: compile is its seventh step but the
            // fourth row.
            EXPECT_THAT(step_states(vars), ElementsAre("done", "done", "done", "run", "wait"));
            EXPECT_EQ(vars.steps[3].right, "compiling");
            EXPECT_EQ(vars.steps[4].right, "Next");
            EXPECT_THAT(vars.build_aside, testing::StartsWith("Step 4 of 5 · "));
            EXPECT_THAT(vars.build_line,
                        testing::MatchesRegex("Compiling [0-3] of 3 files\\. Close the window .*"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(seen_compile);
    // The job is turned to its end before the texts are read. A stop that was asked for reads
    // Paused, while a failed step reads Stopped.
    model.stop_build();
    test::ModelRepository::run_job(model);
    EXPECT_EQ(model.vars().build_error, "The build was stopped.");
    EXPECT_EQ(model.vars().phase, "Paused");
}

// The lines after the failed step's line, or after any line that says FAILED, with their
// indents gone.
TEST(ModelBuild, AFailureShowsTheToolsOwnWords) {
    const struct {
        std::string dump, error;
        bool step_failed;  // the tool said which step failed
    } cases[] = {
        {"/broken", "clang is missing: install clang 19", true},
        {"/unlinked",
         "ld.lld: undefined symbol: nvnBootstrapLoader >>> referenced by main.o in function boot",
         false},
    };
    for (const auto& row : cases) {
        test::ModelRepository repo;
        ViewModel model(repo.settings(), repo.host);
        model.set_dump(row.dump);
        model.start_build();
        test::ModelRepository::run_job(model);
        // For /broken the indented lines "clang is missing:" and "install clang 19" become one
        // text, joined by a single space.
        EXPECT_EQ(model.vars().build_error, row.error) << row.dump;
        // The /unlinked output says that the link failed, but not in the numbered form that names
        // a step, so no row is expected to say Stopped.
        if (row.step_failed) {
            EXPECT_EQ(model.vars().phase, "Stopped");
            // The failed step is verify, the tool's second, and it belongs to the first row.
            EXPECT_EQ(model.vars().steps[0].right, "Stopped");
        }
        // A stamp left by a failed build would make it pass for a current one.
        EXPECT_FALSE(is_file(repo.folder / "build/built_version"));
    }
}

TEST(ModelBuild, WithoutABuildToolTheScreenSaysHowToGetOne) {
    // With an empty script the fixture writes no build tool, so the start fails at once and the
    // error is there without an update().
    test::ModelRepository repo("");
    ViewModel model(repo.settings(), repo.host);
    model.start_build();
    EXPECT_EQ(model.vars().build_error, build_tool_error_text(repo.paths));
    EXPECT_FALSE(model.job_runs());
    // No dump is chosen yet, and that is reported in place of the missing tool.
    model.check_dump();
    EXPECT_THAT(model.vars().checks,
                ElementsAre(Field(&CheckRow::text, "Choose the folder of your dump first")));
}

TEST(ModelChecks, TheToolsVerdictBecomesOneRow) {
    const struct {
        std::string dump;
        CheckRow row;
        bool verified, modified;
    } cases[] = {
        {"/good", {"Version verified", "", "done"}, true, false},
        {"/modified",
         {"The dump differs from the supported version. Turn on \"Use a modified dump\" to build "
          "it anyway.",
          "", "fail"},
         false,
         true},
    };
    for (const auto& row : cases) {
        test::ModelRepository repo;
        ViewModel model(repo.settings(), repo.host);
        model.set_dump(row.dump);
        model.check_dump();
        // The running state is set by check_dump itself, before the first update().
        EXPECT_TRUE(model.vars().checking) << row.dump;
        EXPECT_THAT(model.vars().checks, ElementsAre(Field(&CheckRow::state, "run")));
        model.start_build();  // refused while the checks run
        test::ModelRepository::run_job(model);
        // A single line in the file shows that the refused build never reached the tool.
        EXPECT_EQ(
            repo.folder.read("arguments"),
            fmt::format("setup --repo {} --dump {} --only verify\n", repo.folder.path(), row.dump));
        EXPECT_FALSE(model.vars().checking) << row.dump;
        // For /modified the tool's error speaks of an option, --accept-modified; the row names the
        // launcher's own switch instead.
        EXPECT_THAT(model.vars().checks, ElementsAre(row.row)) << row.dump;
        EXPECT_EQ(model.vars().verified, row.verified) << row.dump;
        EXPECT_EQ(model.vars().dump_modified, row.modified) << row.dump;
    }
}

}  // namespace
}  // namespace ks::launcher
