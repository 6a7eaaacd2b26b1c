#include "gfx/vulkan/replay/draw_log.h"

#include <gmock/gmock.h>

namespace ks::gfx::vk {
namespace {

TEST(DrawLog, FrameRangesAreOneFrameOrFirstToLast) {
    const struct {
        const char* text;
        std::optional<FrameRange> range;
    } cases[] = {
        {"10", FrameRange{10, 10}}, {"10,12", FrameRange{10, 12}},
        {"0,0", FrameRange{0, 0}},  {"12,10", std::nullopt},
        {"", std::nullopt},         {"x", std::nullopt},
        {"10,", std::nullopt},      {"10,12,14", std::nullopt},
        {"3 ", std::nullopt},
    };
    for (const auto& [text, range] : cases)
        EXPECT_EQ(parse_frame_range(text), range) << text;
}

struct Captured {
    std::vector<std::string> lines;
    DrawLog::Sink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(DrawLog, PrimitiveCountsGoOutForEachFrameOfTheRange) {
    for (const auto& [text, wanted] : {std::pair{"10,12", 3}, {"10", 1}}) {
        Captured out;
        DrawLog log({.prim_log = parse_frame_range(text)}, out.sink());
        for (int frame = 0; frame < 20; ++frame) {
            log.primitives(false, 3);
            log.primitives(true, 6);
            log.primitives(true, frame);
            log.frame_ended();
        }
        ASSERT_EQ(out.lines.size(), std::size_t(wanted)) << text;
        EXPECT_EQ(out.lines[0], "primlog: TEST: frame 10: 3 draws, 3 vertices, 16 indices\n");
    }
}

TEST(DrawLog, DispatchLinesAppearOnlyInTheLoggedFrames) {
    Captured out;
    DrawLog log({.draw_log = FrameRange{1, 1}}, out.sink());
    EXPECT_FALSE(log.on());
    log.frame_ended();
    ASSERT_TRUE(log.on());
    log.dispatch(7, {4, 2, 1}, 0x3);
    log.binding("cs", {.slot = 1,
                       .address = 0x1000,
                       .size = 0x40,
                       .written = true,
                       .in_live_buffer = true,
                       .words = {{1, 2, 0xA, 0xFFFFFFFF}}});
    log.binding("cs", {.slot = 2, .address = 0x2000, .size = 8});
    log.value_report(0xBEEF0);
    log.frame_ended();
    EXPECT_FALSE(log.on());
    EXPECT_THAT(out.lines,
                testing::ElementsAre("DLC f1 cs=#7 groups 4 2 1 images 0x3\n",
                                     "  cs s1 1000+40 W (live CB) = 00000001 00000002 0000000a "
                                     "ffffffff\n",
                                     "  cs s2 2000+8\n", "DLW f1 report beef0\n"));
}

}  // namespace
}  // namespace ks::gfx::vk
