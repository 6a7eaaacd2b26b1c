/*
 * Checks how a SpriteDraw turns into SpriteConstants and how those turn into pixels. Each drawing
 * test builds a draw with sprite(), changes the effects it is about, passes it through
 * sprite_constants with the target's size, and gives the result to draw_sprite together with a
 * picture. The target is a plain byte array with four bytes a pixel, alpha last, so the tests read
 * the outcome straight from memory.
 */
#include "display/overlay/sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ks::display {
namespace {

using Picture = std::vector<std::uint8_t>;

// Gives an upright draw at full opacity with both clips switched off; the effects not set here
// keep the defaults of SpriteDraw. Tests then switch on just what they need.
SpriteDraw sprite(std::int32_t picture, float x, float y, float width, float height) {
    SpriteDraw draw;
    draw.picture = picture;
    draw.x = x;
    draw.y = y;
    draw.width = width;
    draw.height = height;
    draw.effect[0] = 1;
    // An edge this far to the left means no clip: FollowTheDrawsFields finds a clip side of 0
    // already at -1e8.
    draw.effect[3] = draw.effect[5] = -1e9f;
    return draw;
}

// A picture whose every texel differs: red counts columns, green rows.
Picture numbered(int width, int height) {
    Picture picture(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // Starting at 10 keeps the first column apart from a cleared target. Column 3 gives 10
            // + 3 * 20 = 70; the value would pass 255 from column 13 on, far beyond the pictures
            // used here.
            p[0] = std::uint8_t(10 + x * 20);
            p[1] = std::uint8_t(10 + y * 20);
            p[2] = 0;
            p[3] = 255;
        }
    return picture;
}

// Takes no height and checks no bounds, so callers must stay inside the target.
int alpha_at(const Picture& target, int width, int x, int y) {
    return target[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 3];
}

// The box starts at (10, 20) and measures 40 by 30, so its centre is (10 + 20, 20 + 15) = (30,
// 35). The fields get different values, so that a swapped pair would show.
TEST(SpriteConstants, FollowTheDrawsFields) {
    SpriteDraw draw = sprite(1, 10, 20, 40, 30);
    draw.rotation_degrees = 90;
    draw.effect[0] = 0.5f;
    draw.effect[1] = 0.25f;
    draw.effect[2] = 0.8f;
    draw.effect[3] = 15;
    draw.effect[4] = 1;
    draw.effect[5] = 33;
    draw.effect[7] = 4;
    draw.effect[8] = 9;
    const SpriteConstants k = sprite_constants(draw, 640, 360);
    EXPECT_FLOAT_EQ(k.centre[0], 30);
    EXPECT_FLOAT_EQ(k.centre[1], 35);
    EXPECT_FLOAT_EQ(k.half_size[0], 20);
    EXPECT_FLOAT_EQ(k.half_size[1], 15);
    // The rotation is passed on as cosine and sine; a quarter turn gives (0, 1), and the tolerance
    // covers the rounding of the cosine.
    EXPECT_NEAR(k.rotation[0], 0, 1e-6);
    EXPECT_NEAR(k.rotation[1], 1, 1e-6);
    EXPECT_FLOAT_EQ(k.view[0], 640);
    EXPECT_FLOAT_EQ(k.view[1], 360);
    EXPECT_FLOAT_EQ(k.ring[0], 5);   // a quarter of the half width
    EXPECT_FLOAT_EQ(k.ring[1], 16);  // 0.8 of the half width
    EXPECT_FLOAT_EQ(k.clip[0], 15);
    EXPECT_FLOAT_EQ(k.clip[1], -1);  // the flag keeps the right side
    EXPECT_FLOAT_EQ(k.second_clip[0], 33);
    // effect[6] is left at its default here, and the side comes out as 1, the opposite of the
    // first clip.
    EXPECT_FLOAT_EQ(k.second_clip[1], 1);
    EXPECT_FLOAT_EQ(k.rows[0], 4);
    EXPECT_FLOAT_EQ(k.rows[1], 9);
    EXPECT_FLOAT_EQ(k.alpha, 0.5f);

    // effect[1] still holds 0.25 from above, so this shows that an outer radius of 0 alone
    // switches the ring off.
    draw.effect[2] = 0;  // no ring, whatever the inner radius says
    draw.effect[3] = -1e8f;
    const SpriteConstants plain = sprite_constants(draw, 640, 360);
    EXPECT_EQ(plain.ring[0], 0);
    EXPECT_EQ(plain.ring[1], 0);
    EXPECT_EQ(plain.clip[1], 0);
}

// At its own size and on whole pixels a sprite copies its picture texel for texel.
TEST(DrawSprite, CopiesAPictureAtItsOwnSize) {
    const Picture picture = numbered(5, 3);
    Picture target(10 * 8 * 4, 0);
    // The sprite covers columns 2 to 6 and rows 4 to 6. The centre of pixel 2 is 2.5, which is 0.5
    // into the picture and so the exact centre of texel 0; no neighbour is mixed in.
    draw_sprite(target, 10, 8, sprite_constants(sprite(0, 2, 4, 5, 3), 10, 8),
                {picture.data(), 5, 3});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 4 && y < 7;
            const std::uint8_t* got = &target[(std::size_t(y) * 10 + std::size_t(x)) * 4];
            if (!inside) {
                // Every texel has alpha 255, so an alpha of 0 tells that the pixel was not drawn.
                EXPECT_EQ(got[3], 0) << x << "," << y;
                continue;
            }
            const std::uint8_t* want = &picture[(std::size_t(y - 4) * 5 + std::size_t(x - 2)) * 4];
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(got[c], want[c]) << x << "," << y << " channel " << c;
        }
}

// The short way for upright pictures at their own size gives what the general way gives.
TEST(DrawSprite, TakesTheShortWayToTheSamePixels) {
    Picture picture(7 * 5 * 4);
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        // Spreads the alphas over the range, with 0 for the first texel. The colours below are
        // scaled by alpha to stay premultiplied: at i = 4 alpha is 148 and red is 148 * 4 / 255 =
        // 2.
        const auto alpha = std::uint8_t((i * 37) % 256);
        picture[i + 3] = alpha;
        for (std::size_t c = 0; c < 3; ++c)
            picture[i + c] = std::uint8_t(alpha * ((i + c * 50) % 256) / 255);
    }
    for (const float alpha : {1.0f, 0.6f}) {
        // Both targets start at 90 rather than 0, so that the share of the background in the blend
        // is compared as well.
        Picture quick(12 * 9 * 4, 90), general(12 * 9 * 4, 90);
        SpriteDraw draw = sprite(0, 3, 2, 7, 5);
        draw.effect[0] = alpha;
        draw_sprite(quick, 12, 9, sprite_constants(draw, 12, 9), {picture.data(), 7, 5});
        draw.effect[7] = -100;  // a band of rows that keeps them all: the general way
        draw.effect[8] = 100;
        draw_sprite(general, 12, 9, sprite_constants(draw, 12, 9), {picture.data(), 7, 5});
        // Compares the whole target, so a pixel touched outside the sprite by just one of the ways
        // fails too. The two may round differently, hence the tolerance of 1.
        for (std::size_t i = 0; i < quick.size(); ++i)
            EXPECT_NEAR(quick[i], general[i], 1) << "byte " << i << " at alpha " << alpha;
    }
}

TEST(DrawSprite, TurnsAPictureAboutItsCentre) {
    // A 4 × 2 picture turned a quarter: a 2 × 4 block whose columns are its rows.
    const Picture picture = numbered(4, 2);
    Picture target(8 * 8 * 4, 0);
    SpriteDraw draw = sprite(0, 2, 3, 4, 2);  // centre (4, 4)
    draw.rotation_degrees = 90;
    draw_sprite(target, 8, 8, sprite_constants(draw, 8, 8), {picture.data(), 4, 2});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The box turns about (4, 4), so its 4 by 2 pixels become columns 3 and 4 and rows 2
            // to 5.
            const bool inside = x >= 3 && x < 5 && y >= 2 && y < 6;
            EXPECT_EQ(alpha_at(target, 8, x, y), inside ? 255 : 0) << x << "," << y;
        }
    // Turned clockwise on the screen (y grows down): the picture's first column lies at the top.
    EXPECT_EQ(target[(2 * 8 + 3) * 4 + 0], 10);
    // 70 is 10 + 3 * 20, the picture's last column, which lies at the bottom after the turn.
    EXPECT_EQ(target[(5 * 8 + 3) * 4 + 0], 70);
}

TEST(DrawSprite, KeepsOnlyTheRingTheClipsAndTheRows) {
    // One white texel stretched over the whole target, so that a pixel's alpha depends on nothing
    // but the effect being tested.
    const Picture pixel = {255, 255, 255, 255};
    struct Case {
        const char* name;
        int effect;  // which effect the row sets
        bool (*kept)(int x, int y);
    };
    const Case cases[] = {
        {"ring", 0,
         [](int x, int y) {
             const float dx = float(x) + 0.5f - 8, dy = float(y) + 0.5f - 8;
             // Compares squared distances from pixel centres: pixel (11, 8) has 3.5² + 0.5² = 12.5
             // and is kept, pixel (10, 8) has 6.5 and is not. These sums always end in .5, so no
             // pixel lies exactly on a radius.
             const float dd = dx * dx + dy * dy;
             return dd >= 9 && dd <= 36;  // radii 3 and 6 around the centre
         }},
        {"clip keeping the right", 1, [](int x, int) { return x >= 5; }},
        {"clip keeping the left", 2, [](int x, int) { return x < 11; }},
        {"rows", 3, [](int, int y) { return y >= 2 && y < 7; }},
    };
    for (const Case& row : cases) {
        SpriteDraw draw = sprite(0, 0, 0, 16, 16);
        if (row.effect == 0) {
            // Radii are fractions of the half width, which is 8: 0.375 gives 3 and 0.75 gives 6.
            draw.effect[1] = 0.375f;
            draw.effect[2] = 0.75f;
        } else if (row.effect == 1) {
            // Without the rounding down, column 5, whose centre is 5.5, would be lost.
            draw.effect[3] = 5.7f;  // whole pixels: the edge is floor(5.7)
            draw.effect[4] = 1;
        } else if (row.effect == 2) {
            draw.effect[5] = 11;
            draw.effect[6] = 0;
        } else {
            // The band includes its first row and excludes its last: rows 2 to 6 remain.
            draw.effect[7] = 2;
            draw.effect[8] = 7;
        }
        Picture target(16 * 16 * 4, 0);
        draw_sprite(target, 16, 16, sprite_constants(draw, 16, 16), {pixel.data(), 1, 1});
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(alpha_at(target, 16, x, y), row.kept(x, y) ? 255 : 0)
                    << row.name << " at " << x << "," << y;
    }
}

// Premultiplied over: a half-transparent white at alpha 0.5 over opaque blue.
TEST(DrawSprite, LaysPremultipliedColourOverWhatIsThere) {
    const Picture half_white = {128, 128, 128, 128};
    Picture target = {0, 0, 200, 255};
    SpriteDraw draw = sprite(0, 0, 0, 1, 1);
    draw.effect[0] = 0.5f;
    draw_sprite(target, 1, 1, sprite_constants(draw, 1, 1), {half_white.data(), 1, 1});
    // About 0.251, the texel's alpha times the draw's. Red becomes 64, blue 64 + 200 * 0.749 = 214
    // after rounding, and alpha stays 255.
    const float source_alpha = 128.0f / 255 * 0.5f;
    EXPECT_EQ(target[0], std::lround((128.0f / 255 * 0.5f) * 255));
    EXPECT_EQ(target[2],
              std::lround((128.0f / 255 * 0.5f + 200.0f / 255 * (1 - source_alpha)) * 255));
    EXPECT_EQ(target[3], std::lround((source_alpha + (1 - source_alpha)) * 255));
}

TEST(DrawSprite, LeavesTheTargetAloneOutsideItAndWithoutAPicture) {
    const Picture pixel = {255, 255, 255, 255};
    Picture target(4 * 4 * 4, 0);
    // Four draws that must leave no trace share one target: far off to the upper left, far off to
    // the right, without a picture, and with no width. The single loop below then checks them all.
    draw_sprite(target, 4, 4, sprite_constants(sprite(0, -100, -100, 50, 50), 4, 4),
                {pixel.data(), 1, 1});
    draw_sprite(target, 4, 4, sprite_constants(sprite(0, 1e9f, 0, 50, 50), 4, 4),
                {pixel.data(), 1, 1});
    draw_sprite(target, 4, 4, sprite_constants(sprite(0, 0, 0, 4, 4), 4, 4), {});
    draw_sprite(target, 4, 4, sprite_constants(sprite(0, 0, 0, 0, 4), 4, 4), {pixel.data(), 1, 1});
    for (std::uint8_t byte : target)
        EXPECT_EQ(byte, 0);
    // Partly outside: only the pixels on the target are drawn.
    draw_sprite(target, 4, 4, sprite_constants(sprite(0, -2, -2, 4, 4), 4, 4),
                {pixel.data(), 1, 1});
    // The sprite spans -2 to 1 on both axes, so the target gets just columns 0 and 1 of rows 0 and
    // 1.
    EXPECT_EQ(alpha_at(target, 4, 0, 0), 255);
    EXPECT_EQ(alpha_at(target, 4, 1, 1), 255);
    EXPECT_EQ(alpha_at(target, 4, 2, 2), 0);
}

}  // namespace
}  // namespace ks::display
