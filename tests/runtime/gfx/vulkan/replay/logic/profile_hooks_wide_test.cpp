// The wide-screen rules on draws shaped as the game draws them, at a picture wider than 16:9.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <vector>

#include "gfx/vulkan/replay/profile_hooks_wide.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t rgb32f = 34, rgba32f = 46;
const WideProfile& profile = orrin_profile().wide;

ByteView view_of(const std::vector<float>& floats) {
    return {reinterpret_cast<const std::uint8_t*>(floats.data()), floats.size() * sizeof(float)};
}

std::vector<float> floats_of(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

// One draw with the data it reads.
struct Fixture {
    std::vector<WideAttribute> attributes;
    std::vector<float> vertices;
    std::array<std::vector<float>, 16> bindings;
    std::array<ByteView, 16> binding_views{};
    std::vector<std::optional<WideTexture>> textures;
    WideDraw draw;

    const WideDraw& made(std::uint32_t stride) {
        for (std::size_t n = 0; n < bindings.size(); ++n)
            binding_views[n] = view_of(bindings[n]);
        draw.attributes = attributes;
        draw.stream0 = view_of(vertices);
        draw.stride = stride;
        const auto count = std::int64_t(vertices.size() * sizeof(float) / stride);
        draw.range = std::pair<std::int64_t, std::int64_t>{0, count};
        draw.vertex_bindings = binding_views;
        // Each texture is one binding of the fragment stage, the first at unit 0.
        draw.fragment_textures = textures;
        draw.fragment_bindings = std::uint32_t(textures.size());
        draw.texture0 = textures.empty() ? std::nullopt : textures[0];
        return draw;
    }
};

// Rule A: an orthographic projection of the native width, for RGB32F quads.
Fixture full_screen_quad(float screen_width, float f5 = 2) {
    Fixture f;
    f.attributes = {{rgb32f, 0, 0}};
    f.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::vector<float> projection(16);
    const float m = 1706;
    projection[0] = 2560 / m;
    projection[3] = 1280 / m;
    projection[5] = f5;
    projection[7] = 1;
    projection[15] = 1;
    f.bindings[8] = projection;
    f.draw.screen_width = screen_width;
    return f;
}

TEST(WideRules, AFullScreenQuadOfTheNativeWidthCoversTheWidePicture) {
    for (const auto& [screen, f5, taken] :
         {std::tuple{2560.0f, 2.0f, true}, {2560.0f, 1.5f, false}, {1280.0f, 2.0f, false}}) {
        Fixture f = full_screen_quad(screen, f5);
        WideFrame frame;
        const WideChange change = wide_rules(profile, f.made(12), frame);
        ASSERT_EQ(change.binding.has_value(), taken) << screen << " " << f5;
        if (!taken)
            continue;
        EXPECT_EQ(change.rule, WideRule::full_screen_quad);
        EXPECT_EQ(*change.binding, 8u);
        const std::vector<float> made = floats_of(change.binding_bytes);
        EXPECT_EQ(made[0], 2.0f);
        EXPECT_EQ(made[3], 1.0f);
        EXPECT_EQ(made[5], 2.0f);  // the rest as the game had it
    }
}

// Rule B: a quad of RGBA32F positions through the 4 x 4 matrix in floats 16 to 31 of binding 4.
Fixture quad(float x0, float x1, float y0, float y1, float f19, float f21) {
    Fixture f;
    f.attributes.assign(6, {rgba32f, 0, 0});
    f.attributes[5].offset = 16;
    for (const auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
        f.vertices.insert(f.vertices.end(), {x, y, 0, 1, 0, 0, 0, 0});
    std::vector<float> matrix(32);
    matrix[16] = 1;
    matrix[19] = f19;
    matrix[21] = f21;
    matrix[31] = 1;
    f.bindings[4] = matrix;
    f.draw.screen_width = 2560;
    f.draw.blends = true;
    return f;
}

TEST(WideRules, AHalfWidthQuadIsStretchedAndAFullFramePictureGetsSideBars) {
    {
        // -0.5 .. 0.5 at twice the native width: the matrix's first row doubles.
        Fixture f = quad(-0.5f, 0.5f, -1, 1, 0, 1);
        WideFrame frame;
        const WideChange change = wide_rules(profile, f.made(32), frame);
        ASSERT_EQ(change.binding, 4u);
        const std::vector<float> made = floats_of(change.binding_bytes);
        EXPECT_EQ(made[16], 2.0f);
        EXPECT_EQ(made[19], 0.0f);
        EXPECT_EQ(made[21], 1.0f);
        EXPECT_EQ(change.side_bars_for, 0);
    }
    {
        // The native width in the middle, full height, tinted white, over a 1920 x 1080 picture.
        Fixture f = quad(-1, 0, -0.5f, 0.5f, 0.5f, 2);
        f.bindings[4][0] = f.bindings[4][1] = f.bindings[4][2] = 1;
        f.textures = {WideTexture{1920, 1080}};
        WideFrame frame;
        const WideChange change = wide_rules(profile, f.made(32), frame);
        EXPECT_FALSE(change.binding);
        EXPECT_EQ(change.side_bars_for, 2560);
        const auto bars = side_bars(change.side_bars_for, 1280, 1, 2560);
        ASSERT_TRUE(bars);
        EXPECT_EQ(bars->width, 640);
        EXPECT_EQ(bars->right_x, 1920);
        // A picture of another size is stretched instead: what counts is how many texture
        // bindings the stage has, and two are not enough.
        f.textures = {WideTexture{512, 512}};
        EXPECT_EQ(wide_rules(profile, f.made(32), frame).binding, 4u);
        f.textures = {WideTexture{512, 512}, WideTexture{64, 64}};
        EXPECT_EQ(wide_rules(profile, f.made(32), frame).binding, 4u);
        // Three bindings make any picture a full frame, also where a unit holds no texture.
        f.textures.push_back(std::nullopt);
        EXPECT_EQ(wide_rules(profile, f.made(32), frame).side_bars_for, 2560);
    }
    // A quad across the whole width already is left alone.
    Fixture whole = quad(-1, 1, -1, 1, 0, 1);
    WideFrame frame;
    EXPECT_FALSE(wide_rules(profile, whole.made(32), frame).changes());
}

TEST(WideRules, WithTheLogOnAQuadNotesItsMatrixAndExtents) {
    Fixture f = quad(-0.5f, 0.5f, -1, 1, 0, 1);
    f.draw.viewport = {0, 0, 2560, 720};
    WideFrame frame;
    EXPECT_THAT(wide_rules(profile, f.made(32), frame).notes, testing::IsEmpty());
    f.draw.log = true;
    const WideChange change = wide_rules(profile, f.made(32), frame);
    ASSERT_EQ(change.notes.size(), 2u);
    EXPECT_EQ(change.notes[0].kind, WideNote::quad_seen);
    EXPECT_EQ(change.notes[0].text,
              "v0 -0.50,-1.00 M 1.000 0.000 0.000 0.000 | 0.000 1.000 0.000 0.000 | w 0.00 0.00 "
              "0.00 1.00 col 0.00 0.00 0.00 vp 0,2560");
    EXPECT_EQ(change.notes[1].kind, WideNote::quad_extent);
    EXPECT_EQ(change.notes[1].text, "x -0.500..0.500 y -1.000..1.000 span 1.000 scr 0");
}

TEST(WideRules, SideBarsFitThePassOrAreLeftOut) {
    const struct {
        float picture, scale;
        std::uint32_t pass;
        std::optional<std::pair<int, int>> bars;
    } rows[] = {
        {2560, 1, 2560, std::pair{640, 1920}},
        {2560, 0.5f, 1280, std::pair{320, 960}},
        {1707, 1, 1707, std::pair{214, 1493}},
        {2560, 1, 2000, std::nullopt},  // wider than the pass
        {1280, 1, 1280, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto bars = side_bars(row.picture, 1280, row.scale, row.pass);
        ASSERT_EQ(bars.has_value(), row.bars.has_value()) << row.picture << " " << row.scale;
        if (bars) {
            EXPECT_EQ(bars->width, row.bars->first) << row.picture;
            EXPECT_EQ(bars->right_x, row.bars->second) << row.picture;
        }
    }
}

// Rule C: a 3D effect at a depth of 10 whose projection covers x -0.5 .. 0.5 at twice the width.
TEST(WideRules, APictureOfTheWholeScreenIsPillarboxedInAWindowOfAnotherShape) {
    using R = PixelRectangle;
    const struct {
        std::uint32_t width, height;
        std::optional<Pillarbox> box;
    } passes[] = {
        {1707, 720, Pillarbox{R{213, 0, 1280, 720}, {R{0, 0, 214, 720}, R{1492, 0, 215, 720}}}},
        {1280, 1024, Pillarbox{R{0, 152, 1280, 720}, {R{0, 0, 1280, 153}, R{0, 871, 1280, 153}}}},
        // 1281.8 and 562.5 texels: the area rounds to the nearest.
        {1707, 721, Pillarbox{R{212, 0, 1282, 721}, {R{0, 0, 213, 721}, R{1493, 0, 214, 721}}}},
        {1000, 800, Pillarbox{R{0, 118, 1000, 563}, {R{0, 0, 1000, 119}, R{0, 680, 1000, 120}}}},
        {1280, 720, std::nullopt},
        {3840, 2160, std::nullopt},
        {0, 720, std::nullopt},
    };
    for (const auto& pass : passes) {
        const auto box = pillarbox_of(pass.width, pass.height);
        ASSERT_EQ(box.has_value(), pass.box.has_value()) << pass.width << " x " << pass.height;
        if (box) {
            EXPECT_EQ(box->area, pass.box->area) << pass.width;
            EXPECT_EQ(box->bars, pass.box->bars) << pass.width;
        }
    }

    const std::optional<WideTexture> screen = WideTexture{1280, 720};
    const std::optional<WideTexture> square = WideTexture{720, 720};
    const std::optional<WideTexture> cube = WideTexture{1280, 720, false};
    const std::optional<WideTexture> small = WideTexture{640, 360};
    const std::optional<WideTexture> none;
    const struct {
        const char* what;
        float width;
        bool targets;
        std::vector<std::optional<WideTexture>> textures;
        bool wanted;
    } draws[] = {
        {"the whole screen in a wide window", 1707, true, {square, screen}, true},
        {"in a 16:9 window", 1280, true, {screen}, false},
        {"with no colour target", 1707, false, {screen}, false},
        {"a texture of another shape", 1707, true, {square, none}, false},
        {"a smaller picture", 1707, true, {small}, false},
        {"not a 2D texture", 1707, true, {cube}, false},
    };
    for (const auto& d : draws)
        EXPECT_EQ(wants_pillarbox(d.width, 720, d.targets, d.textures), d.wanted) << d.what;
}

TEST(WideRules, AThreeDimensionalEffectOfTheNativeWidthIsWidened) {
    Fixture f;
    f.attributes = {{rgb32f, 0, 0}};
    for (const auto [x, y] :
         {std::pair{-5.0f, -10.0f}, {5.0f, -10.0f}, {-5.0f, 10.0f}, {5.0f, 10.0f}})
        f.vertices.insert(f.vertices.end(), {x, y, -10});
    std::vector<float> projection(32);
    projection[0] = projection[5] = projection[10] = 1;  // the inverse view
    projection[16] = 1;
    projection[21] = 1;
    projection[30] = -1;
    f.bindings[1] = projection;
    std::vector<float> view_matrix(12);
    view_matrix[0] = view_matrix[5] = view_matrix[10] = 1;
    view_matrix[11] = 3;
    f.bindings[2] = view_matrix;
    f.draw.screen_width = 2560;
    f.draw.viewport = {0, 0, 2560, 720};
    WideFrame frame;
    const WideChange change = wide_rules(profile, f.made(12), frame);
    ASSERT_EQ(change.rule, WideRule::effect_3d);
    ASSERT_EQ(change.binding, 1u);
    EXPECT_EQ(floats_of(change.binding_bytes)[16], 2.0f);
    // Seen in a viewport of the native width, it is another draw.
    f.draw.viewport.width = 1280;
    EXPECT_FALSE(wide_rules(profile, f.made(12), frame).changes());
}

// Rule D: a 2D layer element of `width` x `height` pixels placed at (x, y) by its transform, on a
// surface `G` wide.
constexpr float G = 1707;

Fixture element(float x, float y, float width, float height, int hud_area) {
    Fixture f;
    f.attributes.assign(9, {rgba32f, 0, 0});
    f.attributes[5].offset = 16;
    f.attributes[8].offset = 32;
    for (const auto [px, py] :
         {std::pair{0.0f, 0.0f}, {width, 0.0f}, {0.0f, height}, {width, height}})
        f.vertices.insert(f.vertices.end(), {px, py, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1});
    std::vector<float> projection(16);
    projection[0] = 2 / G;
    projection[3] = -1280 / G;
    projection[5] = -2.0f / 720;
    projection[7] = 1;
    f.bindings[12] = projection;
    std::vector<float> transform(8);
    transform[0] = transform[5] = 1;
    transform[3] = x;
    transform[7] = y;
    f.bindings[13] = transform;
    f.draw.screen_width = G;
    f.draw.viewport = {0, 0, G, 720};
    f.draw.target0_width = std::uint32_t(G);
    f.draw.scissor = {0, 0, std::int32_t(G), 720};
    f.draw.scissor_enabled = true;
    f.draw.hud_area = hud_area;
    f.draw.blends = true;
    return f;
}

float offset_of(const WideChange& change) { return floats_of(change.binding_bytes)[3]; }

TEST(WideRules, TheHudGoesToTheScreensEdgesOrStaysAtSixteenByNine) {
    for (const int hud_area : {0, 1}) {
        WideFrame frame;
        // The score at the top left, the HUD's first element, then the lives at the top right.
        Fixture score = element(45, 52, 200, 40, hud_area);
        const WideChange left = wide_rules(profile, score.made(48), frame);
        EXPECT_TRUE(frame.hud_seen) << hud_area;
        Fixture lives = element(1000, 20, 240, 40, hud_area);
        const WideChange right = wide_rules(profile, lives.made(48), frame);
        if (hud_area == 0) {
            // To the left edge: pixel 0 at -1; to the right edge: moved by the extra width.
            ASSERT_EQ(left.binding, 12u);
            EXPECT_FLOAT_EQ(offset_of(left), -1);
            EXPECT_FLOAT_EQ(floats_of(left.binding_bytes)[0], 2 / G);
            ASSERT_EQ(right.binding, 12u);
            EXPECT_FLOAT_EQ(offset_of(right), (G - 1280) * 2 / G - 1);
        } else {
            // Inside the native width: they stay where the game put them, in the middle 16:9.
            EXPECT_FALSE(left.changes());
            EXPECT_FALSE(right.changes());
        }
    }
}

TEST(WideRules, ALayerAcrossTheWideSurfaceIsSeenAndAnElementBeyondTheMiddleIsConfined) {
    {
        // Drawn across the whole wide picture already: left alone, and the frame saw a wide layer.
        WideFrame frame;
        Fixture whole = element(-(G - 1280) / 2, 0, G, 720, 0);
        EXPECT_FALSE(wide_rules(profile, whole.made(48), frame).changes());
        EXPECT_TRUE(frame.wide_layer_seen);
    }
    // From the canvas's left edge to the picture's right one: it is moved to the picture's left.
    WideFrame frame;
    Fixture backdrop = element(0, 0, G, 720, 1);
    const WideChange whole = wide_rules(profile, backdrop.made(48), frame);
    EXPECT_TRUE(frame.wide_layer_seen);
    ASSERT_EQ(whole.binding, 12u);
    EXPECT_FLOAT_EQ(offset_of(whole), -1);
    // A wide element of the 16:9 HUD that reaches past the native width is clipped to the middle.
    Fixture banner = element(-100, 300, 700, 100, 1);
    const WideChange clipped = wide_rules(profile, banner.made(48), frame);
    ASSERT_TRUE(clipped.scissor);
    const std::int32_t h = std::int32_t(0.5f * (G - 1280));
    EXPECT_EQ(*clipped.scissor, (PixelRectangle{h, 0, 1280, 720}));
    // A new frame forgets what the last one saw.
    backdrop.draw.frame = 1;
    Fixture small = element(500, 300, 100, 100, 1);
    small.draw.frame = 1;
    wide_rules(profile, small.made(48), frame);
    EXPECT_FALSE(frame.wide_layer_seen);
}

TEST(WideRules, ElementsOfANarrowSurfaceAreStretchedToIt) {
    WideFrame frame;
    Fixture f = element(100, 100, 300, 50, 0);
    f.draw.viewport.width = 1280;  // an offscreen layer of the native size
    const WideChange change = wide_rules(profile, f.made(48), frame);
    ASSERT_EQ(change.binding, 12u);
    EXPECT_FLOAT_EQ(floats_of(change.binding_bytes)[0], 2.0f / 1280);
    EXPECT_FLOAT_EQ(offset_of(change), -1);
}

TEST(WideRules, TheVertexRangeOfArraysAndElements) {
    const std::array<std::uint16_t, 6> indices = {7, 3, 0xFFFF, 9, 4, 3};
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(indices.data()), sizeof indices);
    using Range = std::optional<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(draw_vertex_range(false, 5, 4), Range(std::pair{5, 9}));
    EXPECT_EQ(draw_vertex_range(false, 5, 0), std::nullopt);
    EXPECT_EQ(draw_vertex_range(true, 0, 6, bytes, 1, 10, true), Range(std::pair{13, 20}));
    EXPECT_EQ(draw_vertex_range(true, 0, 6, bytes, 1, 0, false), Range(std::pair{3, 65536}));
    EXPECT_EQ(draw_vertex_range(true, 0, 6, bytes, 1, -4, true), std::nullopt);
    EXPECT_EQ(draw_vertex_range(true, 0, 6, {}, 1, 0, true), std::nullopt);
}

}  // namespace
}  // namespace ks::gfx::vk
