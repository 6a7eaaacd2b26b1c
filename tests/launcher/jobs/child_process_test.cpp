#include "launcher/jobs/child_process.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

ToolRun shell(std::string script, Path folder = {}) {
    return {{"/bin/sh", "-c", std::move(script)}, std::move(folder), current_environment()};
}

// Far more than a pipe holds: the capture drains it while the program runs, or the program never
// ends.
TEST(ChildProcess, CapturesMoreThanAPipeHolds) {
    const ToolOutput output =
        run_tool_capture(shell("head -c 3000000 /dev/zero | tr '\\0' x; "
                               "echo ' and the error' >&2; exit 7"));
    EXPECT_EQ(output.code, 7);
    EXPECT_EQ(output.text.size(), 3000000u + 15);
    EXPECT_TRUE(output.text.ends_with("x and the error\n"));

    const ToolOutput missing = run_tool_capture({{"/no/such/program"}, {}, {}});
    EXPECT_EQ(missing.code, -1);
    EXPECT_EQ(missing.text, "");
}

TEST(ChildProcess, KeepsItsExitCodeAndStartsAfresh) {
    const ks::test::Scratch scratch;
    ChildProcess child;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "pwd; exit 3"}, scratch.path(), {}, {}));
    for (int check = 0; check < 3; ++check) {
        EXPECT_TRUE(child.wait(5000)) << check;
        EXPECT_TRUE(child.exited()) << check;
        EXPECT_EQ(child.exit_code(), 3) << check;
    }
    EXPECT_EQ(child.read_available(), scratch.path().string() + "\n");

    // A second start lets the first child go before it begins: what the second writes to its log
    // is all there is.
    const Path log = scratch / "second.log";
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "echo second; exit 0"}, {}, log, {}));
    EXPECT_TRUE(child.wait(5000));
    EXPECT_EQ(child.exit_code(), 0);
    EXPECT_EQ(child.read_available(), "") << "output goes to the log";
    EXPECT_EQ(scratch.read("second.log"), "second\n");

    child.close();
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.exited());
}

// The child's environment is the one it is given, not ours.
TEST(ChildProcess, GetsTheEnvironmentItIsGiven) {
    const ToolOutput output = run_tool_capture(
        {{"/bin/sh", "-c", "echo \"[$KS_ONE][${HOME-unset}]\""}, {}, {{"KS_ONE", "a b"}}});
    EXPECT_EQ(output.text, "[a b][unset]\n");
}

}  // namespace
}  // namespace ks::launcher
