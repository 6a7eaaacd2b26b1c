/*
 * Holds the generated pictures to exact pixels. A source string is split into a kind and its
 * parameters, and generate() picks the painter by kind and returns an image, which the tests read
 * back pixel by pixel. Colours come back multiplied by their alpha, so expected values depend on
 * coverage as well as on the colour asked for. Where a formula decides a byte, the tests pin its
 * rounding or truncation; shaded areas get bounds instead.
 */
#include "launcher/images/gen_image.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace ks::launcher::images {
namespace {

using Rgba = std::array<int, 4>;

// Widens the bytes to int, so that a failed comparison prints numbers; gtest would show
// std::uint8_t as characters.
Rgba at(const GenImage& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(GenSource, KindAndParametersFollowTheFirstGenMarker) {
    // The path before the marker is dropped, a repeated key takes its last value, and a word
    // without "=" is no parameter.
    const GenSource source = parse_source("/ui/img/gen:ring?c=ff0000&w=4&junk&w=6");
    EXPECT_EQ(source.kind, "ring");
    EXPECT_EQ(source.params.number("w", 0), 6);  // the later value
    EXPECT_FALSE(source.params.has("junk"));
    EXPECT_TRUE(is_generated("ui/gen:glow"));
    EXPECT_FALSE(is_generated("ui/img/icon.png"));
    EXPECT_EQ(parse_source("gen:vignette").kind, "vignette");
}

TEST(GenSource, ParametersReadAsTheRasterisersExpect) {
    // A number is read as far as it goes, so "12.5px" is 12.5 and "px" is 0; the fallback serves a
    // key that is absent.
    const GenParams params("a=12.5px&b=px&good=00ff80&short=fff&bad=zzzzzz&part=12zzzz");
    EXPECT_FLOAT_EQ(params.number("a", 1), 12.5f);
    EXPECT_FLOAT_EQ(params.number("b", 1), 0);  // no number in front
    EXPECT_FLOAT_EQ(params.number("absent", 7), 7);
    const Colour good = params.colour("good", default_colour);
    EXPECT_EQ((Rgba{good.r, good.g, good.b, good.a}), (Rgba{0, 255, 128, 255}));
    // A colour that is not six characters long gives the fallback. Six characters are parsed even
    // when they are no hex digits.
    EXPECT_EQ(params.colour("short", default_colour).g, default_colour.g);
    EXPECT_EQ(params.colour("bad", default_colour).g, 0);      // black
    // The parse of "12zzzz" ends after 0x12, which lands in the lowest byte, the blue one.
    EXPECT_EQ(params.colour("part", default_colour).b, 0x12);  // as strtoul stops
}

TEST(GenImage, WriteBlendAndBlurRoundAsSpecified) {
    GenImage image(7, 7);
    // Half coverage scales all four channels and rounds halves up: 25 · 0.5 = 12.5 becomes 13, and
    // 255 · 0.5 = 127.5 becomes 128.
    image.write(0, 0, {100, 50, 25}, 0.5f);
    EXPECT_EQ(at(image, 0, 0), (Rgba{50, 25, 13, 128}));
    image.blend(0, 0, {200, 200, 200}, 2.0f);  // cut to 1
    EXPECT_EQ(at(image, 0, 0), (Rgba{200, 200, 200, 255}));
    image.blend(0, 0, {0, 0, 0}, -1);  // nothing
    EXPECT_EQ(at(image, 0, 0), (Rgba{200, 200, 200, 255}));
    // Over a clear pixel a blend leaves just the new share: 255 · 0.25 = 63.75, rounded to 64.
    image.blend(1, 0, {255, 255, 255}, 0.25f);
    EXPECT_EQ(at(image, 1, 0), (Rgba{64, 64, 64, 64}));

    GenImage dot(7, 7);
    dot.write(3, 3, {255, 255, 255}, 1);
    // Radius 1 averages three pixels along the row, then three down the column, and each pass
    // truncates. The dot therefore spreads evenly over a 3 × 3 square, and (1, 3), two pixels
    // away, stays clear.
    dot.blur(1);
    EXPECT_EQ(at(dot, 3, 3)[3], 28);  // (255 + 1) / 3 = 85 along the row, (85 + 1) / 3 down
    EXPECT_EQ(at(dot, 2, 2)[3], 28);
    EXPECT_EQ(at(dot, 1, 3)[3], 0);
}

TEST(GenKinds, SizesFollowTheKind) {
    struct Row {
        const char* source;
        int width, height;
    } rows[] = {
        {"gen:glow", 320, 200},
        {"gen:vignette", 320, 200},
        {"gen:shimmer", 250, 210},
        {"gen:vellphase", 384, 384},
        {"gen:builddisc", 400, 400},
        {"gen:vellfill?p=50", 300, 300},
        {"gen:glowring", 400, 400},
        {"gen:ring", 512, 512},
        {"gen:pill", 116, 60},
        {"gen:pill?w=0&h=0", 1, 1},
        {"gen:pill?w=33.9&h=12", 33, 12},
        {"gen:glyph?n=enter", 120, 80},
        {"gen:glyph?n=esc", 96, 80},
        {"gen:glyph?n=bumper&t=L", 96, 80},
        {"gen:glyph?n=arrows", 96, 80},
        {"gen:glyph?n=dpad", 80, 80},
        {"gen:grad?c0=000000", 512, 2},
        {"gen:grad?d=v&c0=000000", 2, 512},
        {"gen:nothing-like-it", 256, 2},
        {"gen:", 256, 2},
    };
    // Sizes given in the source are truncated, 33.9 to 33, and raised to at least 1, so a pill of
    // 0 by 0 still has a pixel. An unknown or empty kind gets the 256 × 2 fade strip.
    for (const Row& row : rows) {
        const GenImage image = generate(row.source);
        EXPECT_EQ(image.width(), row.width) << row.source;
        EXPECT_EQ(image.height(), row.height) << row.source;
    }
}

TEST(GenKinds, FadeStripRunsFromOpaqueAtItsStartToClear) {
    // An unknown kind is painted as a fade from the left in the default colour. Sampling at pixel
    // centres gives 1 - 0.5/256 = 0.998 at x = 0, which still rounds to 255.
    const GenImage left = generate("gen:other");
    EXPECT_EQ(at(left, 0, 0), (Rgba{111, 230, 255, 255}));
    EXPECT_EQ(at(left, 255, 1), (Rgba{0, 0, 0, 0}));
    const GenImage right = generate("gen:fade?d=r&c=ffffff&a=128");
    EXPECT_EQ(at(right, 255, 0)[3], 128);  // 0.998 · 128/255 · 255 + 0.5
    EXPECT_EQ(at(right, 0, 0)[3], 0);
    const GenImage middle = generate("gen:fade?d=c");
    EXPECT_EQ(at(middle, 0, 0)[3], 1);  // m = 2t = 1/256
    EXPECT_GT(at(middle, 128, 0)[3], 250);
    EXPECT_EQ(at(generate("gen:fade?d=rr"), 0, 0)[3], 255);  // two letters: from the left
}

TEST(GenKinds, GlowHoldsItsInnerColourAtTheCentreAndFadesOut) {
    // c1 and a1 belong to the centre, c0 and a0 to the outside. Red at the centre is 254 · 200/255
    // = 199.2, stored as 199.
    const GenImage image = generate("gen:glow?c1=ff0000&c0=0000ff&a0=0&a1=200");
    // Just off the centre s is 1e-4: red truncates to 254, at 200/255 coverage.
    EXPECT_EQ(at(image, 160, 100), (Rgba{199, 0, 0, 200}));
    EXPECT_EQ(at(image, 0, 0), (Rgba{0, 0, 0, 0}));
    // The outer alpha is full here, so the clear left border can come only from the edge
    // parameter.
    const GenImage edged = generate("gen:glow?edge=0.1&a0=255");
    EXPECT_EQ(at(edged, 0, 100)[3], 0);  // smoothstep(0.0016 / 0.1) is tiny
    EXPECT_EQ(at(edged, 160, 100)[3], 255);
}

TEST(GenKinds, FillAndGradientEdges) {
    // Level 0 leaves the picture blank, and a level above 100 is cut to 100.
    EXPECT_EQ(generate("gen:vellfill?p=0").bytes(), GenImage(300, 300).bytes());
    EXPECT_EQ(generate("gen:vellfill?p=150").bytes(), generate("gen:vellfill?p=100").bytes());
    const GenImage full = generate("gen:vellfill?p=100");
    EXPECT_EQ(at(full, 150, 2)[3], 71);  // 0.28 · 255 + 0.5 at the top of the disc
    EXPECT_EQ(at(full, 1, 1)[3], 0);     // outside the disc
    // The picture is 300 high, so half full puts the level at row 150: row 100 lies above it, row
    // 200 below.
    const GenImage half = generate("gen:vellfill?p=50");
    EXPECT_EQ(at(half, 150, 100)[3], 0);  // above the level
    EXPECT_EQ(at(half, 150, 200)[3], 71);

    // With no colour stop the strip stays blank, and a single stop, whichever it is, fills the
    // whole strip with its colour.
    EXPECT_EQ(generate("gen:grad").bytes(), GenImage(512, 2).bytes());
    const GenImage one = generate("gen:grad?c1=204060");
    EXPECT_EQ(at(one, 0, 0), (Rgba{32, 64, 96, 255}));
    EXPECT_EQ(at(one, 511, 1), (Rgba{32, 64, 96, 255}));
    // Stops left out between two given ones are bridged in a straight line. The ends are sampled
    // half a pixel in: 255 · 511.5/512 = 254.75 is cut to 254, so the ramp does not quite reach
    // white.
    const GenImage ramp = generate("gen:grad?d=v&c0=000000&c3=ffffff");
    EXPECT_EQ(at(ramp, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(ramp, 1, 511), (Rgba{254, 254, 254, 255}));
    EXPECT_EQ(at(ramp, 0, 256), (Rgba{127, 127, 127, 255}));  // 255 · 256.5/512, truncated
    const GenImage faded = generate("gen:grad?c0=ffffff&a0=0&c3=ffffff&a3=255");
    EXPECT_EQ(at(faded, 0, 0)[3], 0);
}

TEST(GenKinds, RingAndPillEdges) {
    const GenImage ring = generate("gen:ring?c=ffffff&a=255&w=2");
    EXPECT_EQ(at(ring, 256 + 254, 256)[3], 255);  // radius 254.5: inside the band 253..255
    EXPECT_EQ(at(ring, 256, 256)[3], 0);
    // 511 & 255 = 255, so the ring is as opaque as before.
    EXPECT_EQ(at(generate("gen:ring?a=511"), 256 + 254, 256)[3], 255);  // a taken & 255

    // f is the fill, c the line and l the line's width; a colour left out leaves its part
    // unpainted, as line_only shows.
    const GenImage pill = generate("gen:pill?w=100&h=40&f=ff0000&c=00ff00&l=2");
    EXPECT_EQ(at(pill, 50, 20), (Rgba{255, 0, 0, 255}));  // inside: fill only
    EXPECT_EQ(at(pill, 50, 0), (Rgba{0, 255, 0, 255}));   // the line just inside the top edge
    EXPECT_EQ(at(pill, 0, 0)[3], 0);                      // beyond the rounded end
    const GenImage line_only = generate("gen:pill?w=100&h=40&c=00ff00");
    EXPECT_EQ(at(line_only, 50, 20)[3], 0);
}

TEST(GenKinds, EmblemFollowsThePhaseModuloOne) {
    // A phase of 1.25 or -0.25 must give the same bytes as 0.25 or 0.75.
    EXPECT_EQ(generate("gen:vellphase?p=1.25").bytes(), generate("gen:vellphase?p=0.25").bytes());
    EXPECT_EQ(generate("gen:vellphase?p=-0.25").bytes(), generate("gen:vellphase?p=0.75").bytes());
    const GenImage full = generate("gen:vellphase?p=0.5");
    const GenImage dark = generate("gen:vellphase?p=0");
    // The shading has no exact value here: the bounds only keep a lit centre well apart from a
    // dark one.
    EXPECT_GT(at(full, 192, 192)[0], 180);
    EXPECT_LT(at(dark, 192, 192)[0], 60);
    // The lit side is on the right while waxing, on the left while waning.
    const GenImage waxing = generate("gen:vellphase?p=0.25");
    EXPECT_GT(at(waxing, 192 + 50, 192)[0], at(waxing, 192 - 50, 192)[0] + 100);
    const GenImage waning = generate("gen:vellphase?p=0.75");
    EXPECT_GT(at(waning, 192 - 50, 192)[0], at(waning, 192 + 50, 192)[0] + 100);
    // Dimmed, the whole picture is a faint blur.
    const GenImage dimmed = generate("gen:vellphase?p=0.5&dim=1");
    EXPECT_LT(at(dimmed, 192, 192)[3], 40);
}

TEST(GenKinds, ShimmerLightsThreeRowsOfEveryNine) {
    const GenImage image = generate("gen:shimmer?lit=1");
    // In each nine rows the first six are clear and the last three lit; row 9 starts the pattern
    // over. Row 7 is the middle of the lit three.
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(at(image, 125, y)[3], 0) << y;
    EXPECT_GT(at(image, 125, 7)[3], 0);
    EXPECT_EQ(at(image, 125, 9)[3], 0);
}

TEST(GenGlyphs, LabelsAreUpperCasedAndCutToFourLetters) {
    EXPECT_EQ(generate("gen:glyph?n=key&t=abcdef").bytes(),
              generate("gen:glyph?n=key&t=ABCD").bytes());
    EXPECT_NE(generate("gen:glyph?n=key&t=Q").bytes(), generate("gen:glyph?n=key&t=E").bytes());
    // An unknown name gives the same picture as no name at all, while a known one such as "b"
    // differs from it.
    EXPECT_EQ(generate("gen:glyph?n=whatever").bytes(), generate("gen:glyph").bytes());
    EXPECT_NE(generate("gen:glyph?n=b").bytes(), generate("gen:glyph").bytes());
}

TEST(GenGlyphs, SymbolIsCrispInItsColourOverASoftBody) {
    // The c parameter colours the symbol alone: the body stays bluish and the outline keeps its
    // full red channel.
    const GenImage glyph = generate("gen:glyph?n=cross&c=ff0000");
    // The centre of the cross's two strokes, the symbol at full coverage.
    EXPECT_EQ(at(glyph, 40, 40), (Rgba{255, 0, 0, 255}));
    // Between the outline and the cross: only the blurred body, light blue and faint.
    const Rgba body = at(glyph, 40, 20);
    // The lower bound shows that the body is painted at all, the upper one that it stays faint
    // behind the symbol.
    EXPECT_GT(body[3], 30);
    EXPECT_LT(body[3], 100);
    EXPECT_GT(body[2], body[0]);
    // The outline ring at radius 12.4 units, 24.8 pixels.
    EXPECT_EQ(at(glyph, 40, 40 - 25)[0], 255);
    EXPECT_EQ(at(glyph, 0, 0)[3], 0);
}

}  // namespace
}  // namespace ks::launcher::images
