// The front end in the real host, with lifted code on both sides: the game's and the SDK's.
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using namespace testing;

// Each test runs the same guest program and varies only the environment, so a difference in the
// output comes from the variables that it sets.
GuestRun run_frames(const std::map<std::string, std::string>& environment) {
    return GuestProgram({"tests/guest/nvn/testdata/frames.cpp"}).run({.environment = environment});
}

TEST(GuestNvn, TheStorageRulesPassTheSelfTest) {
    // The table's name is relative to the folder that the host runs in, which is why it is read
    // back from build/run.
    const GuestRun run = run_frames({{"KS_SDK_SELFTEST", "1"},
                                     {"VANTORS_NVN_SELFTEST", "1"},
                                     {"KS_NVN_STORAGE_TABLE", "table.txt"}});
    // Stops here on a failed run, since the table read below may then not exist.
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(" texture storage cases, 0 failed\n"));
    // The leading newline ties the match to the start of a row; without it a row whose first
    // number merely ends in 25 would match too.
    EXPECT_THAT(run.folder.read("build/run/table.txt"), HasSubstr("\n25\t1\t0\t0\t200\t8000\t"));
}

TEST(GuestNvn, ByDefaultTheHostDrawsWithVulkanAndKsRendererGlGivesOpenGl) {
    const GuestRun by_default = run_frames({});
    EXPECT_EQ(by_default.code, 0) << by_default.output;
    // The line names both the renderer and where the choice came from: graphics.ini here,
    // KS_RENDERER in the second run. A right renderer chosen for the wrong reason fails.
    EXPECT_THAT(by_default.output, HasSubstr("nvn: renderer: Vulkan (nvn_vk) (graphics.ini; the "
                                             "default is Vulkan)\n"));
    EXPECT_THAT(by_default.output, Not(HasSubstr("using OpenGL")));
    const GuestRun opengl = run_frames({{"KS_RENDERER", "gl"}});
    EXPECT_EQ(opengl.code, 0) << opengl.output;
    EXPECT_THAT(opengl.output, HasSubstr("nvn: renderer: OpenGL (nvn_gl) (KS_RENDERER)\n"));
}

TEST(GuestNvn, TheVulkanRendererReplaysTheClearsOfEachFrame) {
    const GuestRun run = run_frames(
        {{"KS_RENDERER", "vk"},
         {"KS_VK_VALIDATE", "1"},
         {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"}});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("nvn: renderer: Vulkan (nvn_vk) (KS_RENDERER)\n"));
    // The guest's frames hold one clear and no draws, so a lost clear or one replayed twice
    // changes this line.
    EXPECT_THAT(run.output, HasSubstr("nvn_vk: frame 3: 0 draws (0 skipped), 1 clears | "));
    // The leading space keeps a count such as 10 from matching, and the bracket right after the
    // words rules out the form that says the layer was not active. Zero messages thus means that
    // the layer was there to give them.
    EXPECT_THAT(run.output, HasSubstr(" 0 validation messages)\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("vk-validation: ")));
    EXPECT_THAT(run.output, Not(HasSubstr("NOT IMPLEMENTED")));
}

// KS_VK_VALIDATE=1 where no validation layer is installed: the run goes on, and its lines say that
// the layer was not active.
TEST(GuestNvn, WithoutTheValidationLayerTheVulkanLinesSaySo) {
    // An empty folder given as the layer path hides the installed layers from the Vulkan loader,
    // so the test behaves alike on machines with and without them. It must live until the run has
    // ended.
    const Scratch no_layers;
    const GuestRun run = run_frames({{"KS_RENDERER", "vk"},
                                     {"KS_VK_VALIDATE", "1"},
                                     {"VK_LAYER_PATH", no_layers.path().string()}});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("running WITHOUT validation\n"));
    EXPECT_THAT(run.output, HasSubstr(" 0 validation messages: layer not active)\n"));
    EXPECT_THAT(run.output, HasSubstr(" 0 validation messages (layer off), "));
}

TEST(GuestNvn, TheVulkanSelfTestShowsItsFramesAndEndsCleanly) {
    // The 40 asked for here comes back in two lines below: the announcement at the start and the
    // count at the end.
    const GuestRun run = run_frames(
        {{"KS_RENDERER", "vk"},
         {"KS_VK_VALIDATE", "1"},
         {"KS_VK_SELFTEST", "40"},
         {"VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"}});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("nvn_vk: self-test: 40 frames on the display clock\n"));
    EXPECT_THAT(run.output, HasSubstr("nvn_vk: self-test: 40 frames in "));
    EXPECT_THAT(run.output, HasSubstr("; 0 not presented, 0 Vulkan call failures, "));
    EXPECT_THAT(run.output, HasSubstr("nvn_vk: shutdown clean: "));
    EXPECT_THAT(run.output, HasSubstr(" 0 validation messages)\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("vk-validation: ")));
}

// The shutdown's lines come in their order: what the run did (counts read without waiting under
// KS_VK_HOSTCOUNT, textures, the pass-end test, first uses, the resolution scale), then what was
// destroyed, before the clean end; render-pass objects (KS_VK_RENDERPASS) add their own.
TEST(GuestNvn, TheVulkanShutdownSaysWhatItDestroyed) {
    // Several of the lines below depend on these switches; the scale of 0.5, for one, is printed
    // as 0.500. A switch taken away here may need its line taken out of the list.
    const GuestRun run = run_frames({{"KS_RENDERER", "vk"},
                                     {"KS_VK_VALIDATE", "1"},
                                     {"KS_VK_PASSWHY", "1"},
                                     {"KS_VK_HOSTCOUNT", "1"},
                                     {"KS_VK_SCALE", "0.5"},
                                     {"KS_VK_RENDERPASS", "1"}});
    ASSERT_EQ(run.code, 0) << run.output;
    std::size_t at = 0;
    for (const char* line :
         {"nvn_vk: completed indirect counts: 0 empty, 0 nonempty read without waiting\n",
          "nvn_vk_tex: textures made ahead of their first use: 0 (0 MB, 0 ms in all, ",
          "nvn_vk_passwhy: TEST: ", " passes ended from +0x", "nvn_vk_first: 0 battle frames, ",
          "nvn_vk_scale: resolution scale 0.500: ", "nvn_vk_scale: the scaled images made took ",
          "nvn_vk: render pass fallback: ", " VkRenderPass, ",
          "nvn_vk: tessellated draws: 0, with 0 pipelines\n",
          "nvn_vk: compute buffers: 0 kept ones landed early for want of a slot (table of 1024)\n",
          "tex_decode: ASTC blocks decoded on the CPU with HDR endpoints: 0; invalid (transparent "
          "black): 0\n",
          "nvn_vk: drawing part shut down: ",
          " bytes of block space lost to fragmentation records\n", "nvn_vk: shutdown clean: "}) {
        // Each search starts where the last match began, so a line that comes too early is not
        // found. Starting at the match's beginning, not its end, still lets a later fragment match
        // in the same line, as the two of the pass-end test do.
        const std::size_t found = run.output.find(line, at);
        // Must stop the test: with npos as the next start, all later searches would fail too and
        // hide the first missing line.
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << "\n" << run.output;
        at = found;
    }
    // The compute buffers' landings, timed, among what the run did.
    EXPECT_THAT(run.output, testing::ContainsRegex("\nnvn_vk: compute buffers: landing them took "
                                                   "[0-9]+\\.[0-9] ms in all, the longest "
                                                   "[0-9]+\\.[0-9][0-9] ms\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("vk-validation: ")));
}

// The pass-dump test: the dumped frame's pass gets its row, and its target, read back as the
// clear left it, a file of its own.
TEST(GuestNvn, ThePassDumpListsTheFramesPassesAndWritesTheirTargets) {
    // The parts of KS_VK_DUMPTEX can be followed into the results: frame 2 in the log line, 100x60
    // in the index and in the size of the file, and 25 as 0x25 in the target's column.
    const GuestRun run = run_frames({{"KS_RENDERER", "vk"},
                                     {"KS_VK_VALIDATE", "1"},
                                     {"KS_VK_DUMPTEX", "2,100x60,25"},
                                     {"KS_VK_DUMPDIR", "dump"}});
    ASSERT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("nvn_vk_dump: TEST: frame 2: 1 passes / copies listed, 1 "
                                      "images written to dump\n"));
    // Compares the whole file, so a second pass in the frame, or a new column, fails here as well.
    EXPECT_EQ(run.folder.read("build/run/dump/index.tsv"),
              "pass\tkind\tdraws\tpass_w\tpass_h\tscaled\ttargets\tdumps\n"
              "0\tpass\t0-0\t100\t60\t0\tc0:100x60/0x25>100x60\tc0=0\tscissor 0 0,0,0,0 "
              "viewport 0 0,0,0,0\n");
    // Four bytes a texel and no header: 100 x 60 x 4 makes 24,000 bytes. The size is checked first
    // so that the loop covers the whole target.
    const std::string texels = run.folder.read("build/run/dump/d000.raw");
    ASSERT_EQ(texels.size(), 100u * 60 * 4);
    // Steps one texel at a time and stops at the first wrong one, giving its byte offset. The
    // expected string needs its explicit length, as its second byte is zero and would otherwise
    // end it.
    for (std::size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(texels.substr(i, 4), std::string("\xff\x00\xff\xff", 4)) << i;
    EXPECT_THAT(run.output, Not(HasSubstr("vk-validation: ")));
}

// A first run has no list of pipelines from earlier runs; KS_VK_PREWARM=0 does not read one.
TEST(GuestNvn, TheVulkanStartSaysWhatItReadsFromEarlierRuns) {
    const std::map<std::string, std::string> vulkan = {{"KS_RENDERER", "vk"},
                                                       {"KS_VK_SELFTEST", "1"}};
    // One self-test frame is enough, since the lines checked are those of the start and the
    // shutdown.
    const GuestRun first = run_frames(vulkan);
    EXPECT_EQ(first.code, 0) << first.output;
    EXPECT_THAT(first.output,
                HasSubstr("pipes.bin: a first run on this PC; stages and pipelines are made when "
                          "the game hands its programs over\n"));
    EXPECT_THAT(first.output,
                HasSubstr("nvn_vk_watchdog: on: a report of every thread (locks, waits, call "
                          "stacks) is written to the log and to <exe>_freeze.txt when no frame "
                          "reaches the window for 1 s (KS_VK_WATCHDOG=<seconds>, 0 = off)\n"));
    EXPECT_THAT(first.output, HasSubstr("nvn_vk: compute buffers: 0 kept ones landed early for "
                                        "want of a slot (table of 1024)\n"));

    // Copies the first run's environment and adds two switches, so that the renderer and the
    // self-test stay the same in both runs.
    auto unread = vulkan;
    unread["KS_VK_PREWARM"] = "0";
    unread["KS_VK_WATCHDOG"] = "0";
    const GuestRun skipped = run_frames(unread);
    EXPECT_EQ(skipped.code, 0) << skipped.output;
    EXPECT_THAT(skipped.output,
                HasSubstr("nvn_vk: KS_VK_PREWARM=0: the pipeline list of earlier runs is not "
                          "read\n"));
    // Not reading the list is reported in place of the first-run line, not beside it.
    EXPECT_THAT(skipped.output, Not(HasSubstr("a first run on this PC")));
    EXPECT_THAT(skipped.output, HasSubstr("nvn_vk_watchdog: off (KS_VK_WATCHDOG=0)\n"));
}

// Names are matched with their case: gl is accepted, GL is not. The run must end with code 5 and
// name the accepted values, not fall back to the default renderer.
TEST(GuestNvn, AnUnknownRendererIsRefused) {
    const GuestRun run = run_frames({{"KS_RENDERER", "GL"}});
    EXPECT_EQ(run.code, 5);
    EXPECT_THAT(run.output, HasSubstr("nvn: KS_RENDERER=GL is not a renderer (gl, vk)\n"));
}

}  // namespace
}  // namespace ks::test
