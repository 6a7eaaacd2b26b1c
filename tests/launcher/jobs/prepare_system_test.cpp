/*
 * Starts the real launcher program with a shell script in the build tool's place, and judges it by
 * its exit code, its printed lines and the files left in the scratch repository. The script notes
 * its arguments in a file before anything else, so that file tells both what the launcher passed
 * on and whether it ran the tool at all. The version stamp in build/built_version is the other
 * trace that the tests follow.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "launcher/jobs/prepare.h"
#include "launcher/jobs/version.h"
#include "tests/launcher/jobs/stand_in.h"

namespace ks::launcher {
namespace {

using testing::HasSubstr;

// The whole program, against a stand-in build tool that reports as the real one does.
class PrepareProgram : public testing::Test {
protected:
    RunOutput prepare_with(const std::vector<std::string>& options) const {
        Command command{ks::test::program("kestrel-launcher"), options};
        command.environment = {{"KS_REPO", repo.folder.path().string()},
                               {"KS_DATA", std::nullopt},
                               {"VANTORLAUNCHER_DATA", std::nullopt}};
        return run_captured(command);
    }

    // The launcher calls the script with "setup --repo <folder>" first, so $4 is the first option
    // passed on. The full run sleeps 9 times 0.25 seconds, 2.25 in all, long enough for a step to
    // show although progress lines are held to one a second.
    const test::StandInRepository repo{R"sh(
echo "$*" > arguments
[ "$4" = "--fail" ] && { echo "[1/9] deps ..."; echo "[1/9] deps: FAILED"; echo "clang is missing"; exit 3; }
[ "$4" = "--only" ] && { echo "[2/9] verify ..."; echo "[2/9] verify: ok  0.1s"; exit 0; }
n=0
for step in deps verify convert mods tables lift compile link check; do
    n=$((n + 1)); echo "[$n/9] $step ..."; sleep 0.25; echo "[$n/9] $step: ok  0.2s"
done
printf '{"done": {"deps": 0.1, "verify": 0.1, "convert": 0.1, "mods": 0.1, "tables": 0.1, "lift": 0.1, "compile": 0.1, "link": 0.1, "check": 0.1}}' > build/setup_state.json)sh"};
};

TEST_F(PrepareProgram, BuildsAndStampsTheBuild) {
    const RunOutput run = prepare_with({"--prepare", "--jobs", "2", "--data=", "--dump", "D"});
    EXPECT_EQ(run.code, 0) << run.text;
    // "--data=" is for the launcher alone and does not reach the tool.
    EXPECT_EQ(repo.folder.read("arguments"),
              fmt::format("setup --repo {} --jobs 2 --dump D\n", repo.folder.path()));
    const auto lines = split_lines(run.text);
    EXPECT_EQ(lines.front(), "progress 0.000 Starting the build");
    EXPECT_EQ(lines.back(), "progress 1.000 Ready to play");
    EXPECT_GE(lines.size(), 3u) << run.text;
    EXPECT_EQ(repo.folder.read("build/built_version"), own_version());
}

// The tool succeeds here but leaves no setup state with finished steps, so exit code 0 by itself
// must not bring a stamp.
TEST_F(PrepareProgram, StampsNothingForARunThatBuildsNothing) {
    const RunOutput run = prepare_with({"--prepare", "--only", "verify"});
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_THAT(run.text, testing::Not(HasSubstr("Ready to play")));
    EXPECT_FALSE(is_file(repo.folder / "build/built_version"));
}

TEST_F(PrepareProgram, AFailedBuildEndsWithTheToolsWords) {
    repo.folder.write("build/built_version", "v0.0.1");
    const RunOutput run = prepare_with({"--prepare", "--fail"});
    // The tool's own exit code is handed on, and the stamp of the earlier build stays as it was.
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(split_lines(run.text).back(), "clang is missing");
    EXPECT_EQ(repo.folder.read("build/built_version"), "v0.0.1");
}

TEST_F(PrepareProgram, OnlyAsTheFirstArgument) {
    // Without it the window opens; SDL's dummy video has no Vulkan, so the launcher stops there.
    Command command{ks::test::program("kestrel-launcher"), {"--dump", "--prepare"}};
    command.environment = {{"KS_REPO", repo.folder.path().string()}, {"SDL_VIDEO_DRIVER", "dummy"}};
    const RunOutput later = run_captured(command);
    EXPECT_EQ(later.code, 1);
    EXPECT_THAT(later.text, HasSubstr("launcher: "));
    EXPECT_FALSE(is_file(repo.folder / "arguments"));
}

}  // namespace
}  // namespace ks::launcher
