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

namespace ks::gfx::vk {
namespace {

TEST(DrawLog, ADrawIsOneLineAStageLineWithItsStorageAndTheConstantBuffers) {
    DrawState state;
    state.attribute_count = 2;
    state.attributes[0] = {.format = 0x2C, .offset = 0};
    state.attributes[1] = {.format = 0x25, .offset = 16};
    state.colour_count = 1;
    state.alpha_reference = 0.5f;
    state.viewport = {0, 0, 64, 32};
    state.scissor = {1, 2, 3, 4};
    state.scissor_set = true;
    state.uniform_buffers[0][0] = {0x5000, 0x100};  // c3 of the vertex stage
    Stage vertex;
    vertex.variant_hash = 0xABCDEF;
    vertex.constant_buffers = 0b1100;  // c2, c3
    vertex.storage_buffers = 0b10;
    vertex.written_storage = 0b10;
    const LoggedDraw draw{
        .mode = 4,
        .state = state,
        .vertex = &vertex,
        .pass_width = 64,
        .pass_height = 32,
        .storage = [](std::size_t stage, std::uint32_t slot) {
            return LoggedBinding{
                .slot = slot, .address = 0x9000 + stage, .size = 8, .written = true};
        }};
    EXPECT_EQ(
        draw_lines(3, 7, draw),
        "DLD f3 #7 prim=4 vs=#-1 fs=#-1 vsrc=0000000000abcdef fsrc=0000000000000000 nattr=2 "
        "vattr=2c:0,25:16 ds=1111118822 blend_on=0 b0=2,1,2,1,1,1 logic=3 chanmask=ffffffff "
        "alpha=8,0.5 poly=0,1,2,0 pass=64x32 rs=0 ncol=1 cfmt=0x0 depth=0 dfmt=0x0 "
        "vp=0,0,64,32 sc=1,2,3,4(1) ubo=  vs stage: ssbos 0x2 written 0x2 cbufs 0xc images 0x0 "
        "from_rec 0\n"
        "  vs s1 9000+8 W\n"
        "v2:c2 v3:5000+100 \n");
}

}  // namespace
}  // namespace ks::gfx::vk
