// --prepare over the sample game's dump with the real build tool.
#include <gmock/gmock.h>

#include "base/text.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/steps.h"
#include "launcher/jobs/version.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using test::must;
using testing::HasSubstr;

struct ProgressLine {
    double fraction;
    std::string label;
};

// Lines without the "progress " prefix, such as other output of the program, are skipped. The
// number has to be readable, since std::stod throws on anything else.
std::vector<ProgressLine> progress_lines(const std::string& output) {
    std::vector<ProgressLine> lines;
    for (const std::string_view line : split_lines(output)) {
        if (!line.starts_with("progress "))
            continue;
        const std::string_view rest = line.substr(9);
        // Only the first blank separates, because labels hold blanks themselves: "0.000 Starting
        // the build" gives 0 and "Starting the build".
        const std::size_t blank = rest.find(' ');
        lines.push_back(
            {std::stod(std::string(rest.substr(0, blank))), std::string(rest.substr(blank + 1))});
    }
    return lines;
}

// The first letter is left out on both sides, so its case does not matter. After the verb the
// label must end or go on with a blank: for the verb "checking", "Checking tools" matches and
// "Checkings" does not. The size check comes first, as it keeps substr(1) and the index after the
// verb within the label.
bool is_step_label(std::string_view label) {
    return std::ranges::any_of(tool_steps, [&](const ToolStep& step) {
        const std::string_view verb = step.verb.substr(1);
        return label.size() > verb.size() && label.substr(1).starts_with(verb) &&
               (label.size() == verb.size() + 1 || label[verb.size() + 1] == ' ');
    });
}

Command project_script(const Path& name) {
    return {.program = test::repository() / name,
            .environment = {{"KESTREL_BUILD", test::build_folder()}}};
}

TEST(PrepareSample, BuildsTheSampleGameAndKnowsWhenItIsReady) {
    const test::Scratch scratch;
    // The name has a letter outside ASCII, a comma, a blank and quotes. The dump's path must come
    // through the arguments and the saved setup state unchanged, which the check of state.dump
    // below shows.
    const Path work = scratch / "kestrel", pack = scratch / "sämple, \"quoted\"";
    test::output_of(project_script("sample/game/pack").add(pack));
    test::output_of(project_script("scripts/make-workspace").add(work));
    const auto prepare = [&](const std::vector<std::string>& options) {
        Command command{test::program("kestrel-launcher"), {"--prepare"}};
        command.add_all(options);
        command.environment = {{"KS_REPO", work.string()}, {"KS_DATA", std::nullopt}};
        return run_captured(command);
    };

    const RunOutput first = prepare({"--dump", (pack / "dump").string(), "--accept-modified"});
    ASSERT_EQ(first.code, 0) << first.text;
    const std::vector<ProgressLine> lines = progress_lines(first.text);
    // Three lines are the start, the end and at least one step between them; without that one the
    // loop below would check nothing.
    ASSERT_GE(lines.size(), 3u) << first.text;
    EXPECT_EQ(lines.front().label, "Starting the build");
    EXPECT_EQ(lines.front().fraction, 0);
    EXPECT_EQ(lines.back().label, "Ready to play");
    EXPECT_EQ(lines.back().fraction, 1);
    // The first and last lines carry no step's label and are left out. The fraction may stand
    // still from one line to the next but never fall.
    for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        EXPECT_TRUE(is_step_label(lines[index].label)) << lines[index].label;
        EXPECT_GE(lines[index].fraction, lines[index - 1].fraction) << lines[index].label;
    }
    EXPECT_EQ(must(read_text(work / "build/built_version")), own_version());
    const SetupState state = read_setup_state(work / "build");
    EXPECT_EQ(state.dump, (pack / "dump").string());
    EXPECT_EQ(state.done.size(), setup_step_names.size());

    // Nothing is built again. The two steps that run every time may show while they take long
    // enough on a busy machine.
    const RunOutput again = prepare({});
    // No dump is named this time, so the run has to get by with what the first one left in the
    // workspace.
    EXPECT_EQ(again.code, 0) << again.text;
    const std::vector<ProgressLine> again_lines = progress_lines(again.text);
    // Two lines are enough here, since a quick second run may show no step at all.
    ASSERT_GE(again_lines.size(), 2u) << again.text;
    EXPECT_EQ(again_lines.front().label, "Starting the build");
    EXPECT_EQ(again_lines.back().label, "Ready to play");
    for (std::size_t index = 1; index + 1 < again_lines.size(); ++index)
        EXPECT_THAT(again_lines[index].label, testing::AnyOf("Checking tools", "Applying mods"))
            << again.text;

    // An exefs folder with nothing in it does not make a dump, and the run must end before it
    // calls the game ready.
    test::output_of({"mkdir", {"-p", (scratch / "bad/exefs").string()}});
    const RunOutput bad = prepare({"--dump", (scratch / "bad").string()});
    EXPECT_NE(bad.code, 0);
    EXPECT_THAT(bad.text, HasSubstr("is not a dump of the game"));
    EXPECT_THAT(bad.text, testing::Not(HasSubstr("Ready to play")));
}

}  // namespace
}  // namespace ks::launcher
