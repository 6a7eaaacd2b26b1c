/*
 * Draws rectangles and text into a straight-alpha RGBA8 buffer in memory. Everything but clearing
 * goes through one blend function, which expects a pixel inside the buffer, so the callers clip
 * first. Text takes its glyphs, advances and kerning from the shared face and moves a fractional
 * pen along the baseline; measuring repeats that pen movement without drawing.
 */
#include "display/canvas/canvas.h"

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "display/canvas/face.h"

namespace ks::display {

namespace {

// `colour` at `coverage` (0 to 255) over the straight-alpha pixel at `pixel`: the result is what
// the two layers show when the canvas is itself laid over a picture by its alpha.
void blend(std::uint8_t* pixel, Colour colour, unsigned coverage) {
    // Rounds to the nearest: alpha 128 at coverage 128 gives 16511 / 255 = 64.
    const unsigned source_alpha = (unsigned(colour.a) * coverage + 127) / 255;
    if (source_alpha == 0)
        return;
    if (source_alpha == 255) {
        pixel[0] = colour.r;
        pixel[1] = colour.g;
        pixel[2] = colour.b;
        pixel[3] = 255;
        return;
    }
    // In 255ths squared: the source's share and the destination's remaining share.
    const unsigned source_share = source_alpha * 255;
    const unsigned below_share = unsigned(pixel[3]) * (255 - source_alpha);
    // At least 255 here, as a source alpha of 0 has returned, so the division is sound even over
    // an empty pixel. White at alpha 128 over opaque black: shares 32640 and 32385, total 65025,
    // colour 128, alpha 255.
    const unsigned total = source_share + below_share;
    const std::uint8_t source[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c)
        pixel[c] =
            std::uint8_t((source[c] * source_share + pixel[c] * below_share + total / 2) / total);
    pixel[3] = std::uint8_t((total + 127) / 255);
}

}  // namespace

// A negative side becomes 0, which leaves an empty buffer that the clipping below never indexes.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(std::size_t(width_) * std::size_t(height_) * 4) {}

// Overwrites the pixels, alpha included, instead of blending, so it can make the canvas
// transparent again.
void Canvas::clear(Colour colour) {
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = colour.r;
        pixels_[i + 1] = colour.g;
        pixels_[i + 2] = colour.b;
        pixels_[i + 3] = colour.a;
    }
}

void Canvas::fill(Rect rect, Colour colour) {
    // In 64 bits: a rectangle far outside the canvas must not wrap into it.
    const long long left = std::max<long long>(rect.x, 0);
    const long long top = std::max<long long>(rect.y, 0);
    const long long right =
        std::min<long long>(static_cast<long long>(rect.x) + rect.width, width_);
    const long long bottom =
        std::min<long long>(static_cast<long long>(rect.y) + rect.height, height_);
    // A rectangle wholly outside, or with a negative side, leaves right <= left or bottom <= top,
    // and the loops do not run.
    for (long long y = top; y < bottom; ++y)
        for (long long x = left; x < right; ++x)
            blend(&pixels_[std::size_t((y * width_ + x) * 4)], colour, 255);
}

void Canvas::outline(Rect rect, int thickness, Colour colour) {
    if (thickness <= 0 || rect.width <= 0 || rect.height <= 0)
        return;
    // A frame as thick as half the rectangle is the whole rectangle.
    if (rect.width - thickness <= thickness || rect.height - thickness <= thickness) {
        fill(rect, colour);
        return;
    }
    // Each pixel of the frame is blended once: the sides lie between the top and bottom bands.
    const int side_height = rect.height - 2 * thickness;
    fill({rect.x, rect.y, rect.width, thickness}, colour);
    fill({rect.x, rect.y + rect.height - thickness, rect.width, thickness}, colour);
    fill({rect.x, rect.y + thickness, thickness, side_height}, colour);
    fill({rect.x + rect.width - thickness, rect.y + thickness, thickness, side_height}, colour);
}

int Canvas::text(int x, int y, std::string_view utf8, int size, Colour colour) {
    if (size <= 0)
        return 0;
    Face& face = Face::shared();
    // The caller gives the top of the line, while glyph offsets count from the baseline.
    const int baseline = y + face.metrics(size).ascent;
    float pen = float(x);
    char32_t previous = 0;
    while (!utf8.empty()) {
        const char32_t code_point = take_code_point(utf8);
        if (previous != 0)
            pen += face.kerning(previous, code_point, size);
        previous = code_point;
        // The shared pointer keeps the glyph alive while it is drawn, even if another thread makes
        // the face drop its kept glyphs.
        const auto glyph = face.glyph(code_point, size);
        // Only the drawing position is rounded; the pen keeps its fraction, so rounding errors do
        // not add up along the line.
        const int origin_x = int(std::lround(pen)) + glyph->left;
        const int origin_y = baseline + glyph->top;
        for (int row = 0; row < glyph->height; ++row) {
            const int py = origin_y + row;
            if (py < 0 || py >= height_)
                continue;
            for (int column = 0; column < glyph->width; ++column) {
                const int px = origin_x + column;
                if (px < 0 || px >= width_)
                    continue;
                const unsigned coverage =
                    glyph->coverage[std::size_t(row) * std::size_t(glyph->width) +
                                    std::size_t(column)];
                if (coverage != 0)
                    blend(&pixels_[(std::size_t(py) * std::size_t(width_) + std::size_t(px)) * 4],
                          colour, coverage);
            }
        }
        pen += glyph->advance;
    }
    // Parts cut off by the canvas still count towards the width.
    return int(std::lround(pen - float(x)));
}

// Must advance the pen just as text() does, or overlays laid out by this width would not fit what
// is drawn. The face limits sizes to 256, so a size of 400 measures, and draws, as 256.
int Canvas::text_width(std::string_view utf8, int size) const {
    if (size <= 0)
        return 0;
    Face& face = Face::shared();
    float pen = 0;
    char32_t previous = 0;
    while (!utf8.empty()) {
        const char32_t code_point = take_code_point(utf8);
        if (previous != 0)
            pen += face.kerning(previous, code_point, size);
        previous = code_point;
        pen += face.glyph(code_point, size)->advance;
    }
    return int(std::lround(pen));
}

}  // namespace ks::display
