// The button and key glyphs of the navigation hints: a soft body with a crisp outline and symbol,
// drawn on masks of four samples a unit and reduced to two pixels a unit.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

#include "launcher/images/gen_image.h"
#include "launcher/images/stroke_font.h"

namespace ks::launcher::images {
namespace {

// `coverage` and the image size in `draw_glyph` rely on this being twice the two pixels a unit, so
// it can't change alone.
constexpr int samples_per_unit = 4;
constexpr float grid_height = 40;

// Two masks of 0 or 1 samples: the base becomes the soft body, the symbol holds the outline and
// the sign. Shapes are painted over one another and hollowed by painting 0, so the outline must
// come before the sign, or its clearing would wipe the sign out.
class GlyphMasks {
public:
    // The masks take their size from `columns_` and `rows_`, which must stay declared before them.
    // A fractional width would be cut here but not in `width_`, so widths are whole units.
    explicit GlyphMasks(float width)
        : width_(width),
          columns_(int(width) * samples_per_unit),
          rows_(int(grid_height) * samples_per_unit),
          base_(std::size_t(columns_) * rows_),
          symbol_(base_.size()) {}

    float width() const { return width_; }

    // Sets (or clears) the samples of a mask whose point passes `inside`.
    template <typename Inside>
    void paint(std::vector<std::uint8_t>& mask, std::uint8_t value, Inside inside) {
        for (int j = 0; j < rows_; ++j)
            for (int i = 0; i < columns_; ++i) {
                // Samples are tested at their centres, in units: the first lies at 0.125.
                const float x = (float(i) + 0.5f) / samples_per_unit;
                const float y = (float(j) + 0.5f) / samples_per_unit;
                if (inside(x, y))
                    mask[std::size_t(j) * columns_ + i] = value;
            }
    }

    void round_base() {
        const float cx = width_ / 2;
        auto within = [cx](float r) {
            return [cx, r](float x, float y) { return std::hypot(x - cx, y - 20) <= r; };
        };
        paint(base_, 1, within(13.2f));
        paint(symbol_, 1, within(13.2f));
        // Clears the inside of the symbol's disc, leaving an outline 13.2 - 11.65 = 1.55 units
        // thick.
        paint(symbol_, 0, within(11.65f));
    }

    // A rounded rectangle inset by mx and my.
    auto rounded(float mx, float my, float radius) const {
        const float cx = width_ / 2, cy = 20;
        const float half_w = (width_ - 2 * mx) / 2, half_h = (grid_height - 2 * my) / 2;
        return [=](float x, float y) {
            // Distance beyond an inner rectangle that is smaller by the radius on each side; it is
            // 0 within that rectangle's span. For a 40 wide glyph with insets 7 and 8 and radius
            // 5.5, the inner half sizes are 7.5 and 6.5. The middle of the right edge gives dx =
            // 5.5, just inside, while the square corner gives 5.5 both ways and falls outside.
            const float dx = std::max(std::fabs(x - cx) - (half_w - radius), 0.0f);
            const float dy = std::max(std::fabs(y - cy) - (half_h - radius), 0.0f);
            return dx * dx + dy * dy <= radius * radius;
        };
    }

    void key_cap(float mx, float my) {
        paint(base_, 1, rounded(mx, my, 5.5f));
        paint(symbol_, 1, rounded(mx, my, 5.5f));
        // Inset and radius both change by 1.55, so the corner arcs share their centres and the
        // outline keeps its thickness around them.
        paint(symbol_, 0, rounded(mx + 1.55f, my + 1.55f, 3.95f));
    }

    // Clears the whole inner disc, so anything meant to stand inside must be painted afterwards.
    void ring(float outer, float inner) {
        const float cx = width_ / 2;
        paint(symbol_, 1,
              [cx, outer](float x, float y) { return std::hypot(x - cx, y - 20) <= outer; });
        paint(symbol_, 0,
              [cx, inner](float x, float y) { return std::hypot(x - cx, y - 20) <= inner; });
    }

    void stroke(float x0, float y0, float x1, float y1, float width) {
        const float half = width / 2;
        paint(symbol_, 1, [=](float x, float y) {
            const float dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
            // t is the place of the nearest point along the segment, and `length` is the squared
            // length. Limiting t to 0..1 gives round ends; a segment of no length becomes a dot
            // instead of dividing by zero.
            float t = length > 0 ? ((x - x0) * dx + (y - y0) * dy) / length : 0;
            t = std::clamp(t, 0.0f, 1.0f);
            return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= half;
        });
    }

    // Centres the row on a cell of 4 by 6 units per character, with stroke points in half units.
    // "ESC" at unit 1.55 and gap 2.4 on a width of 48 takes 3 * 6.2 + 2 * 2.4 = 23.4, so it starts
    // at 12.3.
    void letters(std::string_view text, float unit, float width, float gap) {
        const float n = float(text.size());
        const float cell = 4 * unit;
        const float row_left = (width_ - (n * cell + (n - 1) * gap)) / 2;
        const float top = (grid_height - 6 * unit) / 2;
        for (std::size_t k = 0; k < text.size(); ++k) {
            // The stroke table has capitals and digits only. The cast is needed because `toupper`
            // is undefined for a negative char.
            const char upper = char(std::toupper(static_cast<unsigned char>(text[k])));
            const float left = row_left + float(k) * (cell + gap);
            for_each_stroke(upper, [&](StrokePoint from, StrokePoint to) {
                stroke(left + from.x * unit / 2, top + from.y * unit / 2, left + to.x * unit / 2,
                       top + to.y * unit / 2, width);
            });
        }
    }

    // Two mirrored angles with their tips at height 20: `a` is the distance of the open ends from
    // the centre and `b` that of the tips, so b > a points them outwards.
    void chevrons(float a, float b, float top, float bottom) {
        const float cx = width_ / 2;
        stroke(cx - a, top, cx - b, 20, 1.8f);
        stroke(cx - b, 20, cx - a, bottom, 1.8f);
        stroke(cx + a, top, cx + b, 20, 1.8f);
        stroke(cx + b, 20, cx + a, bottom, 1.8f);
    }

    // The mean of a pixel's four samples, two pixels a unit.
    float coverage(const std::vector<std::uint8_t>& mask, int x, int y) const {
        // Pixel (x, y) covers samples 2x and 2x + 1 of rows 2y and 2y + 1, which gives coverage in
        // steps of a quarter.
        const std::size_t row = std::size_t(2 * y) * columns_;
        const std::size_t below = row + columns_;
        return float(mask[row + 2 * x] + mask[row + 2 * x + 1] + mask[below + 2 * x] +
                     mask[below + 2 * x + 1]) /
               4;
    }

    const std::vector<std::uint8_t>& base() const { return base_; }
    const std::vector<std::uint8_t>& symbol() const { return symbol_; }

private:
    float width_;
    int columns_, rows_;
    std::vector<std::uint8_t> base_, symbol_;
};

float glyph_width(std::string_view name) {
    if (name == "enter")
        return 60;
    if (name == "esc" || name == "bumper" || name == "arrows")
        return 48;
    return 40;
}

// Each branch paints the cap or disc first, because that clears the inside of the symbol mask. The
// label counts only for "key" and "bumper", and a name not listed draws the "A" button.
void draw_body_and_symbol(GlyphMasks& masks, std::string_view name, std::string_view label) {
    const std::string_view first_four = label.substr(0, 4);
    if (name == "enter") {
        masks.key_cap(5, 8);
        masks.letters("ENTER", 1.55f, 1.55f, 2.2f);
    } else if (name == "esc") {
        masks.key_cap(5, 8);
        masks.letters("ESC", 1.55f, 1.55f, 2.4f);
    } else if (name == "key") {
        masks.key_cap(7, 8);
        masks.letters(first_four, 1.85f, 1.85f, 2.2f);
    } else if (name == "bumper") {
        masks.key_cap(5, 8.5f);
        masks.letters(first_four, 1.65f, 1.7f, 2.4f);
    } else if (name == "arrows") {
        masks.key_cap(5, 8.5f);
        masks.chevrons(3.8f, 8.5f, 15.8f, 24.2f);
    } else if (name == "dpad") {
        masks.round_base();
        masks.chevrons(2.5f, 6.5f, 16.5f, 23.5f);
    } else if (name == "circle") {
        masks.round_base();
        masks.ring(6.2f, 4.4f);
    } else if (name == "cross") {
        masks.round_base();
        const float cx = masks.width() / 2;
        masks.stroke(cx - 4.8f, 15.2f, cx + 4.8f, 24.8f, 1.9f);
        masks.stroke(cx + 4.8f, 15.2f, cx - 4.8f, 24.8f, 1.9f);
    } else if (name == "b") {
        masks.round_base();
        masks.letters("B", 2.0f, 2.1f, 0);
    } else {
        masks.round_base();
        masks.letters("A", 2.0f, 2.1f, 0);
    }
}

}  // namespace

GenImage draw_glyph(const GenParams& params) {
    const std::string name = params.text("n"), label = params.text("t");
    const Colour colour = params.colour("c", glyph_colour);
    GlyphMasks masks(glyph_width(name));
    draw_body_and_symbol(masks, name, label);

    const int width = int(masks.width()) * 2, height = int(grid_height) * 2;
    GenImage body(width, height), symbol(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float b = masks.coverage(masks.base(), x, y);
            // The body keeps the default colour whatever "c" says; that parameter tints only the
            // outline and sign.
            if (b > 0)
                body.write(x, y, shade(default_colour), std::min(0.35f * b, 1.0f));
            const float s = masks.coverage(masks.symbol(), x, y);
            if (s > 0)
                symbol.write(x, y, shade(colour), float(colour.a) / 255 * std::min(s, 1.0f));
        }
    body.blur(3);
    // A second pass turns the flat box average into a softer slope, reaching 6 pixels, or 3 units,
    // past the shape. The symbol is laid on afterwards so that it stays crisp.
    body.blur(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const std::uint8_t alpha = symbol.pixel(x, y)[3]; alpha != 0)
                body.blend(x, y, shade(colour), float(alpha) / 255);
    return body;
}

}  // namespace ks::launcher::images
