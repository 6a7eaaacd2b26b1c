// The front end in the real host, with lifted code on both sides: the game's and the SDK's.
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using namespace testing;

GuestRun run_frames(const std::map<std::string, std::string>& environment) {
    return GuestProgram({"tests/guest/nvn/testdata/frames.cpp"}).run({.environment = environment});
}

TEST(GuestNvn, TheStorageRulesPassTheSelfTest) {
    const GuestRun run = run_frames({{"KS_SDK_SELFTEST", "1"},
                                     {"VANTORS_NVN_SELFTEST", "1"},
                                     {"KS_NVN_STORAGE_TABLE", "table.txt"}});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(" texture storage cases, 0 failed\n"));
    EXPECT_THAT(run.folder.read("build/run/table.txt"), HasSubstr("\n25\t1\t0\t0\t200\t8000\t"));
}

TEST(GuestNvn, AskedForVulkanTheHostSaysSoAndDrawsWithOpenGl) {
    for (const auto& [value, reason] :
         {std::pair{"vk", "KS_RENDERER"}, {"", "graphics.ini; the default is Vulkan"}}) {
        const GuestRun run = run_frames({{"KS_RENDERER", value}});
        EXPECT_EQ(run.code, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(fmt::format("nvn: this host has no Vulkan renderer; "
                                                      "using OpenGL\nnvn: renderer: OpenGL "
                                                      "(nvn_gl) ({})\n",
                                                      reason)));
    }
}

TEST(GuestNvn, AnUnknownRendererIsRefused) {
    const GuestRun run = run_frames({{"KS_RENDERER", "GL"}});
    EXPECT_EQ(run.code, 5);
    EXPECT_THAT(run.output, HasSubstr("nvn: KS_RENDERER=GL is not a renderer (gl, vk)\n"));
}

}  // namespace
}  // namespace ks::test
