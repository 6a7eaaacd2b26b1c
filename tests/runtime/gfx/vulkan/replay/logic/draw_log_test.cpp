/*
 * Drives the draw log with made-up draws, dispatches and textures and compares the text it emits.
 * Settings hold frame ranges; the log counts frames from 0 and moves on at frame_ended, so a test
 * must end frames to reach the range it asks for. Lines go to a sink that collects them in a
 * vector, while draw_lines and the two parsers are called directly. The expected strings are
 * nearly all exact, so a change of format or of a default state value shows up here.
 */
#include "gfx/vulkan/replay/draw_log.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>

namespace ks::gfx::vk {
namespace {

// The whole text has to be used up: a trailing space, a trailing comma or a third number gives no
// range, and neither does a last frame before the first.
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

// The sink holds a pointer to this object, so it has to outlive the log and stay where it is; each
// test declares it before the log.
struct Captured {
    std::vector<std::string> lines;
    DrawLog::Sink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// The first argument tells indexed draws from plain ones. Frame 10 has 3 vertices from the plain
// draw and 6 + 10 = 16 indices from the other two. Totals start again each frame, or the first
// line would also hold the draws of frames 0 to 9.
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
    // Address and size print in hexadecimal without a prefix, and each word as eight digits. The
    // flags add W and the live buffer note; the second binding sets neither and has no words, so
    // its line ends after the size.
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
    // The printed number is the index here plus 3, so entry 0 appears as v3:5000+100.
    state.uniform_buffers[0][0] = {0x5000, 0x100};  // c3 of the vertex stage
    Stage vertex;
    vertex.variant_hash = 0xABCDEF;
    // Both bits are listed on the last line; c2 has no uniform buffer behind it in this state and
    // prints only its name.
    vertex.constant_buffers = 0b1100;  // c2, c3
    vertex.storage_buffers = 0b10;
    vertex.written_storage = 0b10;
    vertex.from_record = true;  // made from the records of an earlier run
    const LoggedDraw draw{
        .mode = 4,
        .state = state,
        .vertex = &vertex,
        .pass_width = 64,
        .pass_height = 32,
        .storage = [](std::size_t stage, std::uint32_t slot) {
            // Asked only for the slots set in the stage's storage mask. Here that is slot 1 of
            // stage 0, hence the single line with address 9000.
            return LoggedBinding{
                .slot = slot, .address = 0x9000 + stage, .size = 8, .written = true};
        }};
    // No fragment stage is given, so its hash is zero and it has no stage line.
    EXPECT_EQ(
        draw_lines(3, 7, draw),
        "DLD f3 #7 prim=4 vs=#-1 fs=#-1 vsrc=0000000000abcdef fsrc=0000000000000000 nattr=2 "
        "vattr=2c:0,25:16 ds=1111118822 blend_on=0 b0=2,1,2,1,1,1 logic=3 chanmask=ffffffff "
        "alpha=8,0.5 poly=0,1,2,0 pass=64x32 rs=0 ncol=1 cfmt=0x0 depth=0 dfmt=0x0 "
        "vp=0,0,64,32 sc=1,2,3,4(1) ubo=  vs stage: ssbos 0x2 written 0x2 cbufs 0xc images 0x0 "
        "from_rec 1\n"
        "  vs s1 9000+8 W\n"
        "v2:c2 v3:5000+100 \n");
}

// Commas and spaces both separate the floats. The index after @ is required, while the ordinal
// after # may be left out and is then 0.
TEST(DrawLog, WatchPatternsAreFloatsThenTheWatchedIndexAndTheMatch) {
    const auto parsed = parse_watch_pattern("1.5, -2 3@2#4");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->values, (std::vector<float>{1.5f, -2, 3}));
    EXPECT_EQ(parsed->index, 2);
    EXPECT_EQ(parsed->ordinal, 4u);
    EXPECT_EQ(parse_watch_pattern("1,2@0")->ordinal, 0u);
    // In order: no index, no floats, a word that is no number, an empty index, an empty ordinal,
    // and 17 floats, which is too many.
    for (const char* text :
         {"1,2", "@1", "1,x@1", "1@", "1@1#", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17@0"})
        EXPECT_FALSE(parse_watch_pattern(text)) << text;
}

// The shadow map's draw: its state, the light's matrix and a bone carried through it; the watch
// is armed once, in the frame asked for, on the matrix's third and fourth floats.
TEST(DrawLog, ShadowMapDrawsShowTheLightsMatrix) {
    // The buffer starts with four floats of which the first, 7, prints as c0; the 4x4 matrix
    // follows from float 4, row by row.
    std::array<float, 20> matrix{7};
    const float rows[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(std::begin(rows), std::end(rows), matrix.begin() + 4);
    std::array<float, 12> bones{};
    // The bone's position is the last float of each row of four: 2, 3, 4. The matrix adds 0.5 to
    // x, which gives the clip position 2.5, 3, 4 expected below.
    bones[3] = 2, bones[7] = 3, bones[11] = 4;
    const std::array<float, 8> manager = {1, 2, 3, 4, 5, 6, 7, 8};
    DrawState state;
    // The log reads through these addresses, so they point at the arrays above, which must live as
    // long as the draws are logged.
    state.uniform_buffers[0][10] = {reinterpret_cast<std::uint64_t>(matrix.data()), 80};
    state.uniform_buffers[0][2] = {reinterpret_cast<std::uint64_t>(bones.data()), 48};
    std::vector<std::pair<std::uint64_t, unsigned>> armed;
    Captured out;
    DrawLog log({.shadow_log = FrameRange{1, 2},
                 .shadow_watch = 2,
                 .shadow_managers = {0, reinterpret_cast<std::uint64_t>(manager.data())},
                 .watch = {.address = [&](std::uint64_t address,
                                          unsigned size) { armed.emplace_back(address, size); }}},
                out.sink());
    EXPECT_FALSE(log.shadow_on());
    log.frame_ended();
    ASSERT_TRUE(log.shadow_on());
    log.shadow_draw({.ready = true, .mode = 4, .count = 3, .instances = 1, .state = state});
    // The SHL and SHC lines of one draw reach the sink in a single call, so they are one entry.
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_THAT(out.lines[0],
                testing::ContainsRegex("^SHL 1 ok=1 arrays prim=4 count=3 inst=1 vs=#-1 fs=#-1 "
                                       "targets=0 off=0 ds=[0-9a-f]+ poly=.* drange=0,1 clamp=0 "
                                       "dtex=.*\n"));
    // The first manager address is 0 and is passed over, so the text goes straight to mgr1.
    EXPECT_THAT(out.lines[0],
                testing::HasSubstr(fmt::format(
                    "SHC 1 ubo13={:x}+80 c0=7 m=1,0,0,0.5,0,1,0,0,0,0,1,0,0,0,0,1 bone0=2,3,4 "
                    "clip=2.500,3.000,4.000 ubo5={:x} mgr1=1,2,3,4,5,6,7,8\n",
                    state.uniform_buffers[0][10].address, state.uniform_buffers[0][2].address)));
    // Frame 1 is logged, but the watch was asked for in frame 2.
    EXPECT_TRUE(armed.empty());
    log.frame_ended();
    log.shadow_draw({.elements = true, .mode = 4, .state = state});
    log.shadow_draw({.elements = true, .mode = 4, .state = state});
    EXPECT_THAT(out.lines[1], testing::StartsWith("SHL 2 ok=0 elements "));
    // Two draws in frame 2 arm a single watch. It starts 16 bytes into the buffer, at float 4, and
    // its 8 bytes cover the first two floats of the matrix's first row.
    EXPECT_EQ(armed, (std::vector<std::pair<std::uint64_t, unsigned>>{
                         {state.uniform_buffers[0][10].address + 16, 8}}));
    log.frame_ended();
    EXPECT_FALSE(log.shadow_on());
}

TEST(DrawLog, TexturesOfTheShadowMapSizeAreShownSixAFrame) {
    nvn_texture shadow_map{}, other{};
    shadow_map.description = {.format = 0x25, .width = 1024, .height = 2048};
    other.description = {.format = 0x25, .width = 64, .height = 64};
    Captured out;
    DrawLog log({.draw_log = FrameRange{0, 0}, .shadow_log = FrameRange{0, 1}}, out.sink());
    // Eight uses of the shadow map give only six SHS lines, but the draw log has no such limit
    // here: 8 + 1 textures make nine DLT lines.
    for (int i = 0; i < 8; ++i)
        log.texture({.stage = 1, .texture = &shadow_map, .bound = true, .layout = 5});
    log.texture({.unit = 3, .texture = &other});
    const auto count = [&](std::string_view start) {
        return std::ranges::count_if(
            out.lines, [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_EQ(count("SHS 0 stage=1 prog=#-1 unit=0 "), 6);
    EXPECT_EQ(count("DLT "), 9);
    EXPECT_THAT(out.lines.back(),
                testing::MatchesRegex("DLT s0 u3 tex=0x[0-9a-f]+ fmt=0x25 64x64x0 lv=1 tgt=1 "
                                      "view\\(fmt=0x25 lvl0=0 nlvl=1 swz=2345\\) dim=1 have=1 "
                                      "ok=0 rs=0 smp=0 .*\n"));
    out.lines.clear();
    log.frame_ended();
    // Frame 1 lies in the shadow range alone, so no DLT line is added, and the limit of six has
    // started again with the frame.
    log.texture({.stage = 1, .texture = &shadow_map});
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_THAT(out.lines[0], testing::EndsWith("layout=0 attached=0 gpu_written=0\n"));
}

}  // namespace
}  // namespace ks::gfx::vk
