/*
 * Tests the two parts of --prepare that need no build tool: PrepareProgress, which gets its times
 * as plain numbers and prints through a callback, and setup_arguments, which picks the options to
 * pass on.
 */
#include "launcher/jobs/prepare.h"

#include <gmock/gmock.h>

#include "launcher/jobs/version.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;

TEST(PrepareMode, PrintsAtMostALineASecondAndRepeatsAfterAMinute) {
    std::vector<std::string> printed;
    PrepareProgress progress([&](std::string_view line) { printed.emplace_back(line); });
    progress.report(0, "Starting the build", true, 100.0);
    progress.compute({.current_step = "lift"}, 100.5);  // too soon
    // 1.2 seconds after the first line. The repeat at 161.3 comes 60.1 seconds after this one,
    // while 150.0 is only 48.8 after it.
    progress.compute({.current_step = "lift"}, 101.2);
    progress.compute({.current_step = "link"}, 101.9);  // too soon
    progress.compute({.current_step = "lift"}, 150.0);  // the same line, too soon
    progress.compute({.current_step = "lift"}, 161.3);
    progress.compute({}, 300.0);  // between steps: nothing
    progress.report(1.5f, std::string(600, 'x'), true, 300.1);
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_THAT(std::vector(printed.begin(), printed.begin() + 3),
                ElementsAre("progress 0.000 Starting the build", "progress 0.130 Translating",
                            "progress 0.130 Translating"));
    // The fraction is held to 1, and the line is cut: 15 characters before the label leave room
    // for 496 of the 600.
    EXPECT_EQ(printed[3].size(), 511u);
    EXPECT_TRUE(printed[3].starts_with("progress 1.000 xxx"));
}

TEST(PrepareMode, LeavesTheDataFolderOptionsOut) {
    const std::vector<std::string> arguments = {
        "kestrel-launcher", "--prepare", "--dump", "D", "--data", "E", "--jobs", "4", "--data=F"};
    EXPECT_THAT(setup_arguments(arguments), ElementsAre("--dump", "D", "--jobs", "4"));
}

}  // namespace
}  // namespace ks::launcher
