// The glyphs' stroke font: capitals and digits on a grid 8 wide and 12 high, y downward.
#pragma once

#include <string_view>

namespace ks::launcher::images {

struct StrokePoint {
    float x, y;
};

// The strokes of a character as text: points of two base-36 digits, a blank joining a point to
// the one before, "|" starting a new stroke. Empty for a character without strokes.
std::string_view stroke_text(char c);

// Calls `segment(from, to)` for every stroke of `c`; a stroke of one point is a dot.
template <typename Segment>
void for_each_stroke(char c, Segment segment) {
    auto digit = [](char d) { return float(d <= '9' ? d - '0' : d - 'a' + 10); };
    const std::string_view text = stroke_text(c);
    StrokePoint previous{};
    bool joined = false;
    bool any_segment = false;
    for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
        const StrokePoint point{digit(text[i]), digit(text[i + 1])};
        if (joined) {
            segment(previous, point);
            any_segment = true;
        }
        previous = point;
        const char separator = i + 2 < text.size() ? text[i + 2] : '|';
        if (separator == '|') {
            if (!any_segment)
                segment(point, point);
            any_segment = false;
            joined = false;
        } else {
            joined = true;
        }
    }
}

}  // namespace ks::launcher::images
