// The canvas's one face: glyph coverage and advances at a pixel height, rasterised once and kept.
// Any thread; the kept glyphs are guarded by one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ks::display {

struct Glyph {
    int left = 0, top = 0;  // of the coverage, from the pen on the baseline (y grows down)
    int width = 0, height = 0;
    float advance = 0;                   // in pixels
    std::vector<std::uint8_t> coverage;  // width × height, 0 to 255
};

struct LineMetrics {
    float scale = 0;  // font units to pixels
    int ascent = 0;   // baseline below the top of the line, in pixels
};

class Face {
public:
    static Face& shared();

    LineMetrics metrics(int size) const;
    // The glyph of a code point at a pixel height; the face's own missing glyph where it has none.
    std::shared_ptr<const Glyph> glyph(char32_t code_point, int size);
    // The extra advance between two code points at a pixel height.
    float kerning(char32_t left, char32_t right, int size) const;

private:
    Face();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ks::display
