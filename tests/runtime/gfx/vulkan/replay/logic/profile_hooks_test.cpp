// The draw rules of a game's render profile: a draw in, its overrides out.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <string_view>

#include "gfx/vulkan/replay/profile_hooks.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

constexpr std::array<std::uint32_t, 2> widened = {0xad7d2a1f, 0x044ea2e3};
const RenderProfile profile{.widened_programs = widened, .widened_when_affine = 0x9f4eba97};

TEST(ProfileHooks, TheCodeHashIsFnv1aWithItsLowestBitSet) {
    const auto hash = [](std::string_view text) {
        return program_code_hash(
            ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    // FNV-1a of "" is the offset basis, of "a" 0xe40c292c: both get bit 0.
    EXPECT_EQ(hash(""), 0x811c9dc5u);
    EXPECT_EQ(hash("a"), 0xe40c292du);
    EXPECT_EQ(hash("foobar"), 0xbf9cf968u | 1);
}

TEST(ProfileHooks, KnownProgramsDrawnSmallAreWidenedAboutTheirCentre) {
    std::array<float, 48> affine{};
    affine[47] = 1;
    std::array<float, 48> projective = affine;
    projective[46] = -1;
    const auto view = [](const std::array<float, 48>& floats) {
        return ByteView(reinterpret_cast<const std::uint8_t*>(floats.data()), sizeof floats);
    };
    const Viewport small{100, 0, 640, 360};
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
             d.vertex_binding0 = view(affine).first(47 * sizeof(float));
         }),
         1.5f, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Viewport> got = widened_viewport(profile, c.wide, c.draw);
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
    EXPECT_EQ(hud_area_value(options::HudArea::screen), 0);
    EXPECT_EQ(hud_area_value(options::HudArea::centred), 1);
}

// A captured frame lists its texture copies as well as its draws; other frames do not.
TEST(ProfileHooks, ACapturedFrameListsItsCopies) {
    test::Scratch folder;
    std::vector<std::string> lines;
    ProfileHooks hooks(profile, 1.3125f, 0,
                       WideDiagnostics({.on = true, .folder = folder.path()},
                                       [&](const std::string& line) { lines.push_back(line); }));
    const CopyView copy{.source_width = 1680,
                        .source_height = 720,
                        .source = {.x = 0, .y = 0, .width = 1680, .height = 720},
                        .destination_width = 840,
                        .destination_height = 360,
                        .destination = {.x = 0, .y = 360, .width = 840, .height = -360}};
    hooks.set_frame(1);
    hooks.copied(copy);
    folder.write("uw_capture", "");
    hooks.set_frame(2);
    hooks.copied(copy);
    hooks.set_frame(3);
    hooks.copied(copy);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "UWCAP begin frame 2\n",
                         "UWCAP copy 1680x720 [0,0 1680x720] -> 840x360 [0,360 840x-360]\n",
                         "UWCAP end\n"}));
}

}  // namespace
}  // namespace ks::gfx::vk
