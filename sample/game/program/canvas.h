// One frame's picture as lists of triangles: the backdrop, the sprites over it, the text on top.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "sample/game/color.h"
#include "sample/game/rules/geometry.h"

namespace afterglow {

// Three groups of four floats, as the renderer's layers read them.
struct Vertex {
    Point position;  // in its element's pixels
    float depth = 0, w = 1;
    Point texel;            // from 0 to 1
    float edge, sharpness;  // of text: see text.shader
    Color tint;
};
static_assert(sizeof(Vertex) == 48);

// A piece of a layer drawn on its own, at its own place: its vertices are from `origin`.
struct Element {
    size_t first, count;
    Point origin;
};

enum Layer { backdrop_layer, sprite_layer, text_layer, layer_count };

struct TextStyle {
    float height;
    Color color;
    float weight = 0.075f;  // half a stroke's width, as a share of the height
    float spacing = 1.08f;  // from one letter to the next, likewise
};

class Canvas;

// What draws itself on the canvas.
class Drawable {
public:
    virtual ~Drawable();
    virtual void draw(Canvas& canvas) const = 0;
};

class Canvas {
public:
    // Leaves only the backdrop.
    void clear();

    // Moves all that is drawn from now on.
    void set_offset(Point offset) { offset_ = offset; }
    // The text written from now on is an element of its own at `origin`, as the HUD's figures are.
    void begin_element(Point origin);
    // The backdrop as a picture of the whole frame, as the title shows it.
    void frame_backdrop(bool framed) { backdrop_framed_ = framed; }
    bool backdrop_framed() const { return backdrop_framed_; }

    void draw(const Rect& sprite, const Rect& place, Color tint);
    void draw(const Rect& sprite, Point centre, Color tint);  // at its own size
    void draw_glow(Point centre, Point size, Color tint);
    void draw_pill(const Rect& place, Color tint);  // a bar with round ends
    void draw_box(const Rect& place, Color tint);
    void write(std::string_view text, Point centre, const TextStyle& style);

    // The centre of a square of the scene that moves by itself (a mote's), which the screen draws
    // into the scene's depth first.
    void add_mover(Point centre) { movers_.push_back(centre + offset_); }
    std::span<const Point> movers() const { return movers_; }

    std::span<const Vertex> vertices(Layer layer) const { return layers_[layer]; }
    // Of the text layer.
    std::span<const Element> elements() const { return elements_; }

private:
    void add_quad(Layer layer, const Rect& place, const Rect& texels, Point sheet_size,
                  Vertex look);

    std::array<std::vector<Vertex>, layer_count> layers_;
    std::vector<Element> elements_;
    std::vector<Point> movers_;
    Point offset_;
    bool backdrop_framed_ = false;
};

}  // namespace afterglow
