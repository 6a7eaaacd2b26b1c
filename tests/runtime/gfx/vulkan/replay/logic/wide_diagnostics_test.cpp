// The wide-screen rules' log lines and their files: skip and dump lists, and the capture of one
// frame.
#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "gfx/vulkan/replay/wide_diagnostics.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The order of the members matters: log is built from folder's path and its callback appends to
// lines, so both must exist first. The callback holds this, so a Logged must stay where it was
// made.
struct Logged {
    test::Scratch folder;
    std::vector<std::string> lines;
    WideDiagnostics log{{.on = true, .folder = folder.path()},
                        [this](const std::string& line) { lines.push_back(line); }};
};

TEST(WideDiagnostics, TheSkipAndDumpFilesAreReadEveryThirtyFramesOrWhenTheFrameGoesBack) {
    Logged l;
    // Numbers may be parted by spaces or line breaks. A positive one matches the first argument of
    // skipped, a negative one the second, so -7 skips (4, 7) but not (7, 0).
    l.folder.write("uw_skip", "3 -7\n12");
    l.folder.write("uw_dump", "5\n");
    l.log.frame_started(1);
    EXPECT_TRUE(l.log.skipped(3, 1));
    EXPECT_TRUE(l.log.skipped(4, 7));  // a fragment program, negated
    EXPECT_TRUE(l.log.skipped(12, 0));
    EXPECT_FALSE(l.log.skipped(4, 8));
    EXPECT_FALSE(l.log.skipped(7, 0));
    // The first five draws of the dumped program print, later ones only while capturing.
    for (int draw = 0; draw < 5; ++draw)
        EXPECT_TRUE(l.log.dumps(5)) << draw;
    EXPECT_FALSE(l.log.dumps(5));
    EXPECT_FALSE(l.log.dumps(6));

    l.folder.write("uw_skip", "9");
    // The files were read at frame 1, so the next reading is due at 1 + 30 = 31 and frame 30 still
    // uses the old list.
    l.log.frame_started(30);
    EXPECT_TRUE(l.log.skipped(3, 0));
    l.log.frame_started(31);
    EXPECT_FALSE(l.log.skipped(3, 0));
    EXPECT_TRUE(l.log.skipped(9, 0));

    l.folder.write("uw_skip", "2");
    std::filesystem::remove(l.folder / "uw_dump");
    // Frame 4 is below 31, which forces a reading at once instead of at frame 61.
    l.log.frame_started(4);  // a new run of frames
    EXPECT_TRUE(l.log.skipped(2, 0));
    EXPECT_FALSE(l.log.dumps(5));  // no dump file: -1
    EXPECT_THAT(l.lines, IsEmpty());
}

TEST(WideDiagnostics, ACaptureFileCapturesOneFrameAndIsRemoved) {
    Logged l;
    l.folder.write("uw_dump", "5");
    l.log.frame_started(1);
    // This uses up the five draws that print without a capture, so the later true from dumps can
    // only come from capturing.
    for (int draw = 0; draw < 5; ++draw)
        (void)l.log.dumps(5);
    EXPECT_FALSE(l.log.capturing());
    l.folder.write("uw_capture", "");
    // The capture file is noticed at the very next frame, without the wait of thirty that the
    // lists have. Being there is enough, as it is empty.
    l.log.frame_started(2);
    EXPECT_TRUE(l.log.capturing());
    EXPECT_TRUE(l.log.take_trigger()) << "the present saves the frame's picture";
    EXPECT_FALSE(l.log.take_trigger());
    EXPECT_TRUE(l.log.dumps(5));
    // The next frame start closes the capture. With the file gone by then, frame 4 does not begin
    // another, and the log holds a single begin and end.
    l.log.frame_started(3);
    EXPECT_FALSE(l.log.capturing());
    EXPECT_FALSE(std::filesystem::exists(l.folder / "uw_capture"));
    l.log.frame_started(4);
    EXPECT_THAT(l.lines, ElementsAre("UWCAP begin frame 2\n", "UWCAP end\n"));
}

TEST(WideDiagnostics, LinesComeOncePerTextOrForTheFirstDraws) {
    Logged l;
    l.log.frame_started(7);
    const WideChange quad{.rule = WideRule::quad_2d,
                          .notes = {{WideNote::quad_seen, "v0 1.00,2.00"},
                                    {WideNote::quad_extent, "x -0.500..0.500"}}};
    // The first note has the same text for all 50 draws and prints once; the extent prints for the
    // first 40 only.
    for (int draw = 0; draw < 50; ++draw)
        l.log.noted(quad, 3, 4);
    l.log.noted(quad, 3, 5);  // another text
    const WideChange full{.rule = WideRule::full_screen_quad};
    for (int draw = 0; draw < 30; ++draw)
        l.log.noted(full, 1, 2);
    for (int draw = 0; draw < 3; ++draw)
        l.log.viewport(1, 2, "vp 0,0,1707,720 sc 0,0,0,0(0) pass 1707x720");
    const auto count = [&](const std::string& line) { return std::ranges::count(l.lines, line); };
    EXPECT_EQ(count("UWFX f7 vs#3 fs#4 v0 1.00,2.00\n"), 1);
    EXPECT_EQ(count("UWFX f7 vs#3 fs#5 v0 1.00,2.00\n"), 1);
    EXPECT_EQ(count("UWFXQ f7 vs#3 fs#4 x -0.500..0.500\n"), 40);
    EXPECT_EQ(count("UWFX8 f7 vs#1 fs#2 made full screen\n"), 20);
    EXPECT_EQ(count("UWVP f7 vs#1 fs#2 vp 0,0,1707,720 sc 0,0,0,0(0) pass 1707x720\n"), 1);
    // 1 + 1 + 40 + 20 + 1 = 63, so the extent of the draw with program 5 added no line: the limit
    // of 40 was already reached.
    EXPECT_EQ(l.lines.size(), 63u);
}

TEST(WideDiagnostics, OffWritesNothingAndReadsNoFile) {
    test::Scratch folder;
    folder.write("uw_capture", "");
    folder.write("uw_skip", "1");
    std::vector<std::string> lines;
    WideDiagnostics log({.on = false, .folder = folder.path()},
                        [&](const std::string& line) { lines.push_back(line); });
    log.frame_started(1);
    log.noted({.rule = WideRule::full_screen_quad}, 1, 2);
    EXPECT_FALSE(log.skipped(1, 0));
    EXPECT_FALSE(log.capturing());
    EXPECT_THAT(lines, IsEmpty());
    // Finding the file still there shows that it was not taken up, since a capture would have
    // removed it.
    EXPECT_TRUE(std::filesystem::exists(folder / "uw_capture"));
}

}  // namespace
}  // namespace ks::gfx::vk
