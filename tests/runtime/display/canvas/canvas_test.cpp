/*
 * Draws on small canvases and compares the pixels read back with values worked out independently.
 * Colours are held with straight alpha, so blending is judged by how the result looks over several
 * grounds and not by its raw bytes. Fills and outlines are checked through the box of painted
 * pixels or pixel by pixel, text through the box it may cover. The last test draws on several
 * threads at once, since canvases share their glyphs.
 */
#include "display/canvas/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace ks::display {
namespace {

using Pixel = std::array<int, 4>;

// Pixels lie row by row without padding, four bytes each. The factors are widened before they are
// multiplied, and the bytes become int so that a failed check prints numbers. There is no range
// check: x and y must lie on the canvas.
Pixel at(const Canvas& canvas, int x, int y) {
    const auto p = canvas.pixels().subspan(
        (std::size_t(y) * std::size_t(canvas.width()) + std::size_t(x)) * 4, 4);
    return {p[0], p[1], p[2], p[3]};
}

// The colour seen where `pixel` (straight alpha) is laid over an opaque `ground`.
std::array<double, 3> seen_over(const std::array<double, 4>& pixel,
                                const std::array<double, 3>& ground) {
    // The ground is opaque, so the result needs no alpha of its own. For example 200 with alpha
    // 128 over 0 is seen as 200 * 128 / 255, about 100.4.
    const double a = pixel[3] / 255.0;
    return {pixel[0] * a + ground[0] * (1 - a), pixel[1] * a + ground[1] * (1 - a),
            pixel[2] * a + ground[2] * (1 - a)};
}

// The ink of a canvas: the box of pixels with any alpha, or an empty box.
Rect ink(const Canvas& canvas) {
    // The box starts inside out, and right stays -1 if no pixel has alpha, which is the mark of an
    // empty canvas.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (at(canvas, x, y)[3] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Right and bottom are the last painted pixels, hence the + 1: columns 7 to 9 are 3 wide.
    return right < 0 ? Rect{} : Rect{left, top, right - left + 1, bottom - top + 1};
}

// Two colours blended in turn onto the canvas look, over any picture, as the same two colours
// blended in turn onto that picture: the canvas can be composed later without changing the result.
TEST(Canvas, BlendsSoThatTheCanvasComposesLikeItsColours) {
    struct Case {
        Colour first, second;
    };
    // The rows cover an opaque and a clear first colour, an opaque and a clear second one, and
    // mixtures. Alpha 64 over alpha 64 needs a result near 64 + 64 * 191 / 255, about 112, and the
    // red of that row comes to about 91.
    const Case cases[] = {
        {{200, 10, 10, 255}, {10, 200, 10, 128}}, {{200, 10, 10, 64}, {10, 10, 200, 64}},
        {{0, 0, 0, 0}, {250, 250, 250, 200}},     {{90, 180, 30, 1}, {30, 60, 240, 254}},
        {{255, 255, 255, 128}, {0, 0, 0, 0}},     {{12, 34, 56, 255}, {78, 90, 12, 255}},
    };
    const std::array<double, 3> grounds[] = {{0, 0, 0}, {255, 255, 255}, {40, 120, 220}};
    for (const Case& row : cases) {
        Canvas canvas(1, 1);
        canvas.fill({0, 0, 1, 1}, row.first);
        canvas.fill({0, 0, 1, 1}, row.second);
        const Pixel p = at(canvas, 0, 0);
        for (const auto& ground : grounds) {
            const auto expected = seen_over({double(row.second.r), double(row.second.g),
                                             double(row.second.b), double(row.second.a)},
                                            seen_over({double(row.first.r), double(row.first.g),
                                                       double(row.first.b), double(row.first.a)},
                                                      ground));
            const auto seen =
                seen_over({double(p[0]), double(p[1]), double(p[2]), double(p[3])}, ground);
            // The expected value is computed without rounding, while the canvas keeps whole
            // numbers for both colour and alpha. The tolerance of 1.5 leaves room for both
            // roundings.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(seen[c], expected[c], 1.5)
                    << "first alpha " << int(row.first.a) << ", second alpha " << int(row.second.a)
                    << ", channel " << c << ", ground " << ground[0];
        }
    }
}

TEST(Canvas, CutsRectanglesToItsEdges) {
    struct Case {
        Rect rect;
        Rect painted;  // empty when nothing is
    };
    // The largest int makes x + width overflow in 32 bits. The rectangle at 9, 7 must still paint
    // the last pixel of the 10 by 8 canvas, and the one at -big ends exactly at 0 and paints
    // nothing.
    constexpr int big = 2147483647;
    // In the first row the columns -3 to 2 leave 0 to 2, and the rows -2 to 2 leave 0 to 2. A
    // width of zero or less paints nothing.
    const Case cases[] = {
        {{-3, -2, 6, 5}, {0, 0, 3, 3}},
        {{7, 5, 10, 10}, {7, 5, 3, 3}},
        {{2, 3, 0, 4}, {}},
        {{2, 3, -5, 4}, {}},
        {{-big, -big, big, big}, {}},
        {{0, 0, big, big}, {0, 0, 10, 8}},
        {{9, 7, big, big}, {9, 7, 1, 1}},
        {{10, 0, 5, 5}, {}},
        {{-big - 1, 0, big, 8}, {}},
    };
    for (const Case& row : cases) {
        Canvas canvas(10, 8);
        canvas.fill(row.rect, {255, 0, 0, 255});
        const Rect painted = ink(canvas);
        EXPECT_EQ(painted.x, row.painted.x) << row.rect.x << "," << row.rect.y;
        EXPECT_EQ(painted.y, row.painted.y) << row.rect.x << "," << row.rect.y;
        EXPECT_EQ(painted.width, row.painted.width) << row.rect.x << "," << row.rect.y;
        EXPECT_EQ(painted.height, row.painted.height) << row.rect.x << "," << row.rect.y;
    }
}

// Translucent frames show an overlap at once: every pixel of the frame has the same alpha.
TEST(Canvas, OutlinesBlendEachPixelOnceAndLeaveTheInside) {
    struct Case {
        Rect rect;
        int thickness;
    };
    // The sizes reach the edge cases: 6 wide with thickness 3 has sides that meet and no inside, 5
    // by 5 with thickness 2 leaves the single pixel 5, 5, and the last frame starts outside the
    // canvas so that 2 of its 4 pixels show on each side.
    const Case cases[] = {{{2, 2, 12, 9}, 1},
                          {{1, 1, 10, 10}, 3},
                          {{0, 0, 6, 16}, 3},
                          {{3, 3, 5, 5}, 2},
                          {{-2, -2, 20, 20}, 4}};
    for (const Case& row : cases) {
        Canvas canvas(16, 16);
        canvas.outline(row.rect, row.thickness, {0, 0, 255, 100});
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The distance to the nearer side: 0 on the edge itself and negative outside. For
                // x = 2 and width 12, column 13 gives 0 and column 14 gives -1.
                const int dx = std::min(x - row.rect.x, row.rect.x + row.rect.width - 1 - x);
                const int dy = std::min(y - row.rect.y, row.rect.y + row.rect.height - 1 - y);
                const bool inside_rect = dx >= 0 && dy >= 0;
                const bool frame = inside_rect && (dx < row.thickness || dy < row.thickness);
                // A pixel blended twice would reach an alpha of about 100 + 100 * 155 / 255 = 161,
                // so corners drawn by two sides would fail here.
                EXPECT_EQ(at(canvas, x, y)[3], frame ? 100 : 0)
                    << "rect at " << row.rect.x << " thickness " << row.thickness << ", pixel " << x
                    << "," << y;
            }
    }
}

TEST(Canvas, ClearSetsEveryPixel) {
    Canvas canvas(3, 2);
    canvas.fill({0, 0, 3, 2}, {1, 2, 3, 4});
    // Clearing replaces what is there and does not blend: the translucent colour must come back
    // exactly. Without an argument it leaves no alpha anywhere.
    canvas.clear({9, 8, 7, 6});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(canvas, x, y), (Pixel{9, 8, 7, 6}));
    canvas.clear();
    EXPECT_EQ(ink(canvas).width, 0);
}

// Text lies in the box its position, size and returned width give, and grows with its size.
TEST(Canvas, TextInksTheBoxItsWidthAndSizeGive) {
    // The samples include letters that overhang each other, accents above capitals, descenders,
    // and characters of two bytes in UTF-8.
    const std::string texts[] = {"Frame time 16.7 ms", "WAVE", "fps: 60", "Große Übung", "gjpqy|"};
    for (const int size : {10, 16, 24, 40}) {
        for (const std::string& text : texts) {
            Canvas canvas(800, 120);
            const int width = canvas.text(20, 30, text, size, {255, 255, 255, 255});
            EXPECT_EQ(width, canvas.text_width(text, size)) << text << " at " << size;
            const Rect box = ink(canvas);
            // An empty box would make the limits below meaningless, so the test stops here.
            ASSERT_GT(box.width, 0) << text << " at " << size;
            // Glyphs may reach a little past their advance, hence 2 pixels of slack at the sides
            // and 1 at the bottom. The lower limits of half the width and half the size rule out
            // text that is drawn far too small.
            EXPECT_GE(box.x, 20 - 2) << text << " at " << size;
            EXPECT_LE(box.x + box.width, 20 + width + 2) << text << " at " << size;
            EXPECT_GT(box.width, width / 2) << text << " at " << size;
            EXPECT_GE(box.y, 30) << text << " at " << size;
            EXPECT_LE(box.y + box.height, 30 + size + 1) << text << " at " << size;
            EXPECT_GT(box.height, size / 2) << text << " at " << size;
        }
        EXPECT_LT(Canvas(1, 1).text_width("Frame time", size),
                  Canvas(1, 1).text_width("Frame time", size + 8));
    }
}

TEST(Canvas, TextIsCutToTheCanvasAndTakesItsColour) {
    Canvas canvas(30, 12);
    // The text starts left of and above the canvas. The width returned is that of the whole text,
    // not of the part that can be seen, so it exceeds the 30 pixels there are.
    const int width = canvas.text(-10, -6, "Kestrel overlay text", 24, {10, 220, 30, 255});
    EXPECT_GT(width, 30);
    bool solid = false;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x) {
            const Pixel p = at(canvas, x, y);
            if (p[3] == 0)
                continue;
            // The soft edges of glyphs live in the alpha alone. Even a faint pixel keeps the exact
            // text colour, as straight alpha requires.
            EXPECT_EQ(p[0], 10);
            EXPECT_EQ(p[1], 220);
            EXPECT_EQ(p[2], 30);
            solid = solid || p[3] == 255;
        }
    EXPECT_TRUE(solid);
    EXPECT_EQ(canvas.text(0, 0, "", 16, {255, 255, 255, 255}), 0);
    EXPECT_EQ(canvas.text(0, 0, "abc", 0, {255, 255, 255, 255}), 0);
}

TEST(Canvas, DrawsDamagedTextAsReplacementCharacters) {
    Canvas damaged(200, 30), replaced(200, 30);
    // C3 opens a two-byte sequence, but the bracket cannot continue it, so just that byte is
    // replaced and the bracket is still drawn. FF never occurs in UTF-8. EF BF BD is the
    // replacement character U+FFFD.
    const int width = damaged.text(0, 0, "a\xC3(\xFF", 20, {255, 255, 255, 255});
    EXPECT_EQ(width, replaced.text(0, 0, "a\xEF\xBF\xBD(\xEF\xBF\xBD", 20, {255, 255, 255, 255}));
    EXPECT_TRUE(std::ranges::equal(damaged.pixels(), replaced.pixels()));
}

// The panel's thread and the overlay draw text at once; the kept glyphs are shared.
TEST(Canvas, DrawsTheSameTextOnManyThreadsAtOnce) {
    Canvas expected(400, 40);
    expected.text(2, 4, "0123456789 ms fps Overlay", 20, {255, 255, 0, 255});
    std::vector<std::thread> threads;
    // The canvases exist before the threads start, and each thread touches its own, so what they
    // have in common is the glyph store.
    std::vector<Canvas> drawn(4, Canvas(400, 40));
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&drawn, t] {
            // The 32 sizes make the threads look up and add many glyphs at the same time. The
            // canvas is then cleared, and the final drawing must equal the one made earlier on a
            // single thread.
            for (int size = 8; size < 40; ++size)
                drawn[std::size_t(t)].text(0, 0, "0123456789 ms fps Overlay", size, {});
            drawn[std::size_t(t)].clear();
            drawn[std::size_t(t)].text(2, 4, "0123456789 ms fps Overlay", 20, {255, 255, 0, 255});
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const Canvas& canvas : drawn)
        EXPECT_TRUE(std::ranges::equal(canvas.pixels(), expected.pixels()));
}

}  // namespace
}  // namespace ks::display
