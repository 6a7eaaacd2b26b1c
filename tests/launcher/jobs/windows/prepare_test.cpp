#include "launcher/jobs/prepare.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "launcher/jobs/child_process.h"
#include "launcher/jobs/paths.h"
#include "launcher/jobs/version.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

// The launcher's own program as a front end starts it, its output read byte for byte: a front end
// splits it at line feeds, and a carriage return would end up in the labels.
TEST(PrepareOnWindows, EndsItsLinesInALineFeedAlone) {
    const test::Scratch repo;
    std::filesystem::create_directories(repo / "build");
    std::filesystem::copy_file(KS_STAND_IN_TOOL, repo / "build/ksbuild.exe");
    Environment environment = current_environment();
    environment["KS_REPO"] = utf8_path(repo.path());

    const ToolOutput output = run_tool_capture({{KS_LAUNCHER, "--prepare"}, {}, environment});
    EXPECT_EQ(output.code, 0) << output.text;
    EXPECT_THAT(output.text, testing::StartsWith("progress 0.000 Starting the build\n"));
    EXPECT_THAT(output.text, testing::EndsWith("\nprogress 1.000 Ready to play\n"));
    EXPECT_EQ(output.text.find('\r'), std::string::npos) << output.text;
    EXPECT_EQ(repo.read("build/built_version"), own_version());
}

}  // namespace
}  // namespace ks::launcher
