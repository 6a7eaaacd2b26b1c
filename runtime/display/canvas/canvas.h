// A CPU picture that the overlays draw into: RGBA8, rows top to bottom, with filled and outlined
// rectangles and text in one free font. The panel, the splash and the frame-time overlay draw with
// it; the renderers only ever see its finished pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ks::display {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    std::span<const std::uint8_t> pixels() const { return pixels_; }  // width × height × 4

    void clear(Colour colour = {0, 0, 0, 0});
    // Blended over what is there by the colour's alpha; cut to the canvas.
    void fill(Rect rect, Colour colour);
    void outline(Rect rect, int thickness, Colour colour);
    // UTF-8 text with its top-left corner at (x, y), `size` pixels high; returns its width.
    int text(int x, int y, std::string_view utf8, int size, Colour colour);
    int text_width(std::string_view utf8, int size) const;

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace ks::display
