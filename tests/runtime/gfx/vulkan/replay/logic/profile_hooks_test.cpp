// The draw rules of a game's render profile: a draw in, its overrides out.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "gfx/vulkan/replay/profile_hooks.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

constexpr std::array<std::uint32_t, 2> widened = {0xad7d2a1f, 0x044ea2e3};
// The listed programs are widened by their hash alone. The one in widened_when_affine also has to
// show an affine matrix in the data at its vertex binding 0.
const RenderProfile profile{.widened_programs = widened, .widened_when_affine = 0x9f4eba97};

TEST(ProfileHooks, TheCodeHashIsFnv1aWithItsLowestBitSet) {
    const auto hash = [](std::string_view text) {
        return program_code_hash(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // FNV-1a of "" is the offset basis, of "a" 0xe40c292c: both get bit 0.
    EXPECT_EQ(hash(""), 0x811c9dc5u);
    // Only the lowest bit differs from plain FNV-1a. As that bit is always set, no program hashes
    // to 0.
    EXPECT_EQ(hash("a"), 0xe40c292du);
    EXPECT_EQ(hash("foobar"), 0xbf9cf968u | 1);
}

TEST(ProfileHooks, KnownProgramsDrawnSmallAreWidenedAboutTheirCentre) {
    // The last row of the third 4 x 4 matrix, floats 44 to 47, tells the two kinds apart. It is 0
    // 0 0 1 when affine. The projective copy keeps the 1 and differs only in float 46.
    std::array<float, 48> affine{};
    affine[47] = 1;
    std::array<float, 48> projective = affine;
    projective[46] = -1;
    const auto view = [](const std::array<float, 48>& floats) {
        return ByteView(reinterpret_cast<const std::uint8_t*>(floats.data()), sizeof floats);
    };
    const Viewport small{100, 0, 640, 360};
    // This draw meets every condition for widening. Most rows below change one thing, so a wrong
    // result points to a single condition. The viewport grows about its centre: 640 x 1.5 = 960 is
    // 320 wider, half of which moves x from 100 to -60. The height stays.
    const WideningDraw base{.mode = 5,
                            .vertex_hash = widened[0],
                            .fragment_stage = true,
                            .viewport_set = true,
                            .viewport = small};
    struct Case {
        const char* what;
        WideningDraw draw;
        float wide;
        std::optional<Viewport> viewport;
    };
    const auto with = [&](auto change) {
        WideningDraw draw = base;
        change(draw);
        return draw;
    };
    const Case cases[] = {
        {"known", base, 1.5f, Viewport{-60, 0, 960, 360}},
        {"the other known", with([&](auto& d) { d.vertex_hash = widened[1]; }), 1.3125f,
         Viewport{100 - 0.3125f * 320, 0, 640 * 1.3125f, 360}},
        {"16:9", base, 1, std::nullopt},
        {"unknown", with([](auto& d) { d.vertex_hash = 0x12345679; }), 1.5f, std::nullopt},
        {"triangles", with([](auto& d) { d.mode = 4; }), 1.5f, std::nullopt},
        {"no fragment stage", with([](auto& d) { d.fragment_stage = false; }), 1.5f, std::nullopt},
        {"no viewport", with([](auto& d) { d.viewport_set = false; }), 1.5f, std::nullopt},
        {"tall", with([](auto& d) { d.viewport.height = 461; }), 1.5f, std::nullopt},
        {"460 lines", with([](auto& d) { d.viewport.height = 460; }), 2,
         Viewport{-220, 0, 1280, 460}},
        {"affine", with([&](auto& d) {
             d.vertex_hash = 0x9f4eba97;
             d.vertex_binding0 = view(affine);
         }),
         1.5f, Viewport{-60, 0, 960, 360}},
        {"projective", with([&](auto& d) {
             d.vertex_hash = 0x9f4eba97;
             d.vertex_binding0 = view(projective);
         }),
         1.5f, std::nullopt},
        {"binding too small", with([&](auto& d) {
             d.vertex_hash = 0x9f4eba97;
             // One float short: float 47 lies past the end of the view, so the matrix cannot be
             // shown to be affine and the draw is left alone.
             d.vertex_binding0 = view(affine).first(47 * sizeof(float));
         }),
         1.5f, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Viewport> got = widened_viewport(profile, c.wide, c.draw);
        // This has to be an ASSERT, since the checks after it dereference both optionals.
        ASSERT_EQ(got.has_value(), c.viewport.has_value()) << c.what;
        if (got) {
            EXPECT_FLOAT_EQ(got->x, c.viewport->x) << c.what;
            EXPECT_FLOAT_EQ(got->width, c.viewport->width) << c.what;
            EXPECT_EQ(std::tuple(got->y, got->height),
                      std::tuple(c.viewport->y, c.viewport->height))
                << c.what;
        }
    }
}

TEST(ProfileHooks, TheHudAreaOfTheWholeScreenIsZero) {
    // The wide rules take these numbers as hud_area: 0 sends HUD elements out to the screen's
    // edges, and 1 keeps them within the middle 16:9.
    EXPECT_EQ(hud_area_value(options::HudArea::screen), 0);
    EXPECT_EQ(hud_area_value(options::HudArea::centred), 1);
}

// The fragment stage's own texture bindings decide, not the units the state holds beside them: a
// picture kept at the native width between side bars, and a picture of the whole screen
// pillarboxed.
TEST(ProfileHooks, TheRulesCountTheTexturesTheFragmentStageBinds) {
    // A deque, because the descriptors and the draw state keep pointers to these textures. Adding
    // to its end leaves earlier elements where they are, while a growing vector would move them.
    std::deque<nvn_texture> kept;
    Descriptors descriptors;
    nvn_texture_pool pool{.size = 16};
    const auto texture = [&](std::uint32_t index, std::int32_t width, std::int32_t height) {
        nvn_texture& made = kept.emplace_back();
        made.description = {.format = 37, .width = width, .height = height};
        descriptors.set(pool, index, ViewedTexture{&made, {}});
        return nvn_texture_handle{index};
    };
    // A quad of the native width in the middle of a 2560-wide picture, full height, tinted white.
    std::vector<float> vertices;
    // Each vertex is eight floats, a position and a second vector at byte 16, which gives the
    // stride of 32 and the offset of attribute 5 set below.
    for (const auto [x, y] : {std::pair{-1.0f, -0.5f}, {0.0f, -0.5f}, {-1.0f, 0.5f}, {0.0f, 0.5f}})
        vertices.insert(vertices.end(), {x, y, 0, 1, 0, 0, 0, 0});
    std::vector<float> matrix(32);
    // Floats 0 to 2 are the white tint and floats 16 to 31 the matrix. With the offset 0.5, x from
    // -1 to 0 lands on -0.5 to 0.5, the middle 1280 of 2560 pixels. The factor 2 takes y from -0.5
    // to 0.5 out to the full height.
    matrix[0] = matrix[1] = matrix[2] = matrix[16] = matrix[31] = 1;
    matrix[19] = 0.5f;
    matrix[21] = 2;
    const auto range = [](const std::vector<float>& floats) {
        // The range holds the vector's own address, so the vector must neither grow nor go away
        // while the state is in use.
        return BufferRange{reinterpret_cast<std::uint64_t>(floats.data()),
                           floats.size() * sizeof(float)};
    };
    nvn_texture& target = kept.emplace_back();
    target.description = {.format = 37, .width = 2560, .height = 720};
    DrawState state;
    state.texture_pool = &pool;
    state.attribute_count = 6;
    for (std::uint32_t k = 0; k < 6; ++k)
        state.attributes[k] = {.format = 46, .offset = k == 5 ? 16u : 0u};
    state.vertex_buffers[0] = range(vertices);
    state.streams[0].stride = 32;
    state.uniform_buffers[0][4] = range(matrix);
    state.colours[0] = {&target, {}};
    state.colour_count = 1;
    state.colour.blend_enables = 1;
    const std::array<std::uint8_t, 1> unit0 = {0};
    // Only unit 0 holds a texture in the row that uses this list. Units 4 and 7 still count as
    // bindings, and three of them make the draw a full frame whatever the size of its picture.
    const std::array<std::uint8_t, 3> three = {0, 4, 7};
    const std::array<std::uint8_t, 2> both = {0, 3};
    const struct {
        const char* what;
        std::array<std::uint32_t, 4> held;  // sizes at units 0 to 3, 0 for none
        std::span<const std::uint8_t> units;
        float bars;
    } quads[] = {
        {"three small textures held, one bound: stretched", {512, 512, 512, 0}, unit0, 0},
        {"one held, three bound: a full frame", {512, 0, 0, 0}, three, 2560},
    };
    for (const auto& q : quads) {
        // Fresh hooks for each row, so that nothing a draw leaves behind in them can reach the
        // next.
        ProfileHooks hooks(orrin_profile(), 1, 0, WideDiagnostics({}));
        hooks.set_screen(2560, &descriptors);
        // All four units are written each time, the empty ones with a null handle, or the textures
        // of the first row would still be held in the second. Pool indices start at 1.
        for (std::uint32_t unit = 0; unit < 4; ++unit)
            state.textures[1][unit] = q.held[unit] ? texture(unit + 1, std::int32_t(q.held[unit]),
                                                             std::int32_t(q.held[unit]))
                                                   : nvn_texture_handle{};
        const DrawOverrides got =
            hooks.draw({.mode = 5, .count = 4, .direct = true, .fragment_units = q.units}, state);
        EXPECT_EQ(got.side_bars_for, q.bars) << q.what;
        // The two outcomes exclude each other: a stretched quad gets a changed matrix and no bars,
        // a full frame gets bars and keeps its matrix.
        EXPECT_EQ(got.vertex_uniform.has_value(), q.bars == 0) << q.what;
    }
    // A 16:9 picture as tall as the screen at unit 3 is pillarboxed only where the stage binds it.
    state.textures[1][0] = texture(1, 720, 720);
    // Unit 0 holds a square picture, which does not qualify, so the result depends only on whether
    // unit 3 is among the bound units.
    state.textures[1][3] = texture(4, 1280, 720);
    using Units = std::span<const std::uint8_t>;
    for (const auto& [units, pillarbox] : {std::pair{Units(unit0), false}, {Units(both), true}}) {
        ProfileHooks hooks(orrin_profile(), 1, 0, WideDiagnostics({}));
        hooks.set_screen(1707, &descriptors);
        EXPECT_EQ(hooks.draw({.mode = 4, .count = 3, .fragment_units = units}, state).pillarbox,
                  pillarbox)
            << units.size();
    }
}

// A captured frame lists its texture copies as well as its draws; other frames do not.
TEST(ProfileHooks, ACapturedFrameListsItsCopies) {
    test::Scratch folder;
    std::vector<std::string> lines;
    ProfileHooks hooks(profile, 1.3125f, 0,
                       WideDiagnostics({.on = true, .folder = folder.path()},
                                       [&](const std::string& line) { lines.push_back(line); }));
    // The negative height describes a flipped copy, starting at y = 360 and running upwards. The
    // log has to show it with its sign.
    const CopyView copy{.source_width = 1680,
                        .source_height = 720,
                        .source = {.x = 0, .y = 0, .width = 1680, .height = 720},
                        .destination_width = 840,
                        .destination_height = 360,
                        .destination = {.x = 0, .y = 360, .width = 840, .height = -360}};
    hooks.set_frame(1);
    hooks.copied(copy);
    // The file is the request for a capture. It is written between two frames and takes effect at
    // the next set_frame, so frame 1 logs nothing.
    folder.write("uw_capture", "");
    hooks.set_frame(2);
    hooks.copied(copy);
    // This call closes the capture, so the copy after it is not listed. One request covers one
    // frame, although the test never removes the file itself.
    hooks.set_frame(3);
    hooks.copied(copy);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "UWCAP begin frame 2\n",
                         "UWCAP copy 1680x720 [0,0 1680x720] -> 840x360 [0,360 840x-360]\n",
                         "UWCAP end\n"}));
}

}  // namespace
}  // namespace ks::gfx::vk
