// Letters like bent neon tubes.
#include <vector>

#include "base/text.h"
#include "sample/game/assets/assets.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

// Turns the glyph strings into line segments and paints them as a sheet of distances. segments_of
// splits a glyph into strokes and walks each one, with take_point eating two digits at a time and
// add_bend replacing a curve by short straight pieces. paint_font then stores in alpha how near
// each point of a cell lies to its closest segment. Segments and painted points share one origin,
// the centre of the glyph's cell.
constexpr Point grid = {6, 8};

// In the order of font::characters. A word is one stroke through points of the grid, each written
// as the digits x and y. The stroke bends towards a point after "~" without reaching it.
constexpr std::string_view glyphs[] = {
    "0803~0030~606368 0565",                             // A
    "0434~5452~5030000848~6866~644434",                  // B
    "6030~000305~083868",                                // C
    "000838~686563~603000",                              // D
    "60000868 0444",                                     // E
    "600008 0444",                                       // F
    "5030~000305~0838686444",                            // G
    "0008 6068 0464",                                    // H
    "3038 1050 1858",                                    // I
    "6065~6838~0806",                                    // J
    "0008 602468 0424",                                  // K
    "000868",                                            // L
    "0800356068",                                        // M
    "08006860",                                          // N
    "30~606365~6838~080503~0030",                        // O
    "080040~606263~654505",                              // P
    "30~606365~6838~080503~0030 4668",                   // Q
    "080040~6062~644404 3468",                           // R
    "5020~0002~042444~6466~684808",                      // S
    "0060 3038",                                         // T
    "0005~0838~686560",                                  // U
    "003860",                                            // V
    "0018335860",                                        // W
    "0068 6008",                                         // X
    "003460 3438",                                       // Y
    "00600868",                                          // Z
    "2040~606266~684828~080602~0020",                    // 0
    "123038 1858",                                       // 1
    "1040~6062~644424~04060868",                         // 2
    "0040~6062~644424 44~6466~684808",                   // 3
    "0003~052565 5058",                                  // 4
    "60000343~636566~684808",                            // 5
    "5030~000306~082848~6866~644404",                    // 6
    "006028",                                            // 7
    "24~0402~002040~6062~644424~0406~082848~6866~6444",  // 8
    "1838~686562~604020~0002~042464",                    // 9
    "1454 3236",                                         // +
    "1454",                                              // -
    "1850",                                              // /
};
// Checks the lengths only. A new character must take the same index in both tables, or the glyphs
// after it land in the wrong cells.
static_assert(std::size(glyphs) == font::characters.size());

// The ends must differ, since the squared length is a divisor.
struct Segment {
    Point from, to;

    float distance_to(Point point) const {
        const Point along = to - from;
        // Clamping measures points past an end to that end, which rounds it off. From (0, 0) to
        // (10, 0), the point (13, 4) has share 1.3, cut to 1, and distance 5.
        const float share = saturate((point - from).dot(along) / along.dot(along));
        return (point - from - along * share).length();
    }
};

// In texels from the glyph's centre.
Point take_point(std::string_view& stroke) {
    // Column 0 to 6 and row 0 to 8 become -0.5 to 0.5 of the glyph's size, with y growing
    // downwards: "60" is the top right corner. The two characters are removed from the caller's
    // view, which must hold at least that many.
    const Point share = {(stroke[0] - '0') / grid.x - 0.5f, (stroke[1] - '0') / grid.y - 0.5f};
    stroke.remove_prefix(2);
    return {share.x * font::glyph_size.x, share.y * font::glyph_size.y};
}

// A quadratic Bézier curve cut into eight chords. Halfway, at t = 0.5, it weighs start and end by
// a quarter each and the middle point by a half.
void add_bend(std::vector<Segment>& segments, Point start, Point towards, Point end) {
    constexpr int pieces = 8;
    const auto point_at = [&](float piece) {
        const float t = piece / pieces;
        return start * ((1 - t) * (1 - t)) + towards * (2 * t * (1 - t)) + end * (t * t);
    };
    // Neighbouring pieces compute their shared point from the same number, so they meet without a
    // gap, and the last one stops exactly at the end.
    for (int piece = 0; piece < pieces; ++piece)
        segments.push_back({point_at(piece), point_at(piece + 1)});
}

std::vector<Segment> segments_of(std::string_view glyph) {
    std::vector<Segment> segments;
    for (std::string_view stroke : ks::split(glyph, ' ')) {
        // The pen moves to the end of the newest segment; each pass adds at least one, so back()
        // is valid. In "0003~052565 5058" the first stroke goes straight from 00 to 03, bends
        // towards 05 to reach 25, then runs straight to 65. The second is one line, giving 11
        // segments in all.
        for (Point pen = take_point(stroke); !stroke.empty(); pen = segments.back().to) {
            if (stroke.starts_with('~')) {
                stroke.remove_prefix(1);
                // Taken in a statement of its own because the order in which a call's arguments
                // are evaluated is unspecified, and both points come off the same view.
                const Point towards = take_point(stroke);
                add_bend(segments, pen, towards, take_point(stroke));
            } else {
                segments.push_back({pen, take_point(stroke)});
            }
        }
    }
    return segments;
}

}  // namespace

Picture paint_font() {
    Picture sheet(font::sheet_size);
    for (std::size_t index = 0; index < std::size(glyphs); ++index) {
        const std::vector<Segment> segments = segments_of(glyphs[index]);
        sheet.paint(font::cell(index), [&](Point at) {
            // Starting at the reach makes alpha 0 for points farther away and keeps it from going
            // negative. On a stroke's centre line alpha is 1, and at half the reach it is 0.5.
            float distance = font::reach;
            for (const Segment& segment : segments)
                distance = std::min(distance, segment.distance_to(at));
            return Color{1, 1, 1, 1 - distance / font::reach};
        });
    }
    return sheet;
}

}  // namespace afterglow
