/*
 * Turns drawing calls into lists of vertices, one list for each layer, which stay until the next
 * clear. The shapes and the letters all end in add_quad, which adds two triangles. A frame begins
 * with clear; the offset and the element's origin then apply only to what is drawn after they are
 * set.
 */
#include "sample/game/program/canvas.h"

#include <algorithm>

#include "sample/game/romfs.h"

namespace afterglow {

Drawable::~Drawable() = default;

void Canvas::clear() {
    for (std::vector<Vertex>& layer : layers_)
        layer.clear();
    // There is one element from the start, because begin_element and add_quad both use
    // elements_.back().
    elements_.assign(1, {0, 0, {}});
    movers_.clear();
    // The offset has to be reset before the backdrop's quad is added, or the last frame's offset
    // would shift it.
    offset_ = {};
    backdrop_framed_ = false;
    constexpr Rect screen = {0, 0, screen_width, screen_height};
    add_quad(backdrop_layer, screen, screen, screen.size(), {.tint = palette::white});
}

void Canvas::begin_element(Point origin) {
    const size_t first = layers_[text_layer].size();
    // An element that got no text is replaced, so starting one right after clear leaves no empty
    // element in front.
    if (elements_.back().count == 0)
        elements_.pop_back();
    elements_.push_back({first, 0, origin});
}

void Canvas::draw(const Rect& sprite, const Rect& place, Color tint) {
    add_quad(sprite_layer, place, sprite, sprite::sheet_size, {.tint = tint});
}

void Canvas::draw(const Rect& sprite, Point centre, Color tint) {
    draw(sprite, Rect::around(centre, sprite.size()), tint);
}

void Canvas::draw_glow(Point centre, Point size, Color tint) {
    draw(sprite::glow, Rect::around(centre, size), tint);
}

// The disc's two halves, with its middle column stretched between them.
void Canvas::draw_pill(const Rect& place, Color tint) {
    constexpr Rect disc = sprite::disc;
    constexpr float middle = disc.centre().x;
    const float radius = place.size().y / 2;
    // The disc is smaller than its sprite, so the quad must be larger than the pill by the same
    // ratio. With a sprite 64 wide and a disc_radius of 30, a pill 60 high would get a reach of
    // 32.
    const float reach = radius * disc.size().x / 2 / sprite::disc_radius;
    const float left = place.left + radius, right = place.right - radius;
    const float top = place.centre().y - reach, bottom = place.centre().y + reach;
    draw({disc.left, disc.top, middle, disc.bottom}, {left - reach, top, left, bottom}, tint);
    draw({middle, disc.top, middle, disc.bottom}, {left, top, right, bottom}, tint);
    draw({middle, disc.top, disc.right, disc.bottom}, {right, top, right + reach, bottom}, tint);
}

void Canvas::draw_box(const Rect& place, Color tint) {
    // All four corners take the same texel from the middle of the disc, which makes an even fill
    // without a texture of its own.
    draw(Rect::around(sprite::disc.centre(), {}), place, tint);
}

void Canvas::write(std::string_view text, Point centre, const TextStyle& style) {
    const float scale = style.height / font::glyph_size.y;
    const float advance = style.height * style.spacing;
    const Vertex look = {.edge = 1 - style.weight * font::glyph_size.y / font::reach,
                         .sharpness = font::reach * scale,
                         .tint = style.color};
    // Three letters with an advance of 10 start 10 left of the centre. The 1.f makes the sum a
    // float, so an empty text does not wrap round to a huge size.
    Point pen = {centre.x - advance * (text.size() - 1.f) / 2, centre.y};
    for (const char character : text) {
        if (const std::size_t index = font::characters.find(character); index != text.npos) {
            add_quad(text_layer, Rect::around(pen, font::cell_size * scale), font::cell(index),
                     font::sheet_size, look);
        }
        // The pen also moves past a character that the font lacks, which leaves a gap and keeps
        // the text centred.
        pen.x += advance;
    }
}

void Canvas::add_quad(Layer layer, const Rect& place, const Rect& texels, Point sheet_size,
                      Vertex look) {
    using Side = float Rect::*;
    constexpr std::pair<Side, Side> corners[] = {
        {&Rect::left, &Rect::top},    {&Rect::right, &Rect::top}, {&Rect::left, &Rect::bottom},
        {&Rect::left, &Rect::bottom}, {&Rect::right, &Rect::top}, {&Rect::right, &Rect::bottom}};
    // Text is stored relative to its element, so the element can be placed elsewhere without new
    // vertices. The other layers stay in screen pixels.
    const Point origin = layer == text_layer ? elements_.back().origin : Point{};
    for (const auto& [x, y] : corners) {
        look.position = Point{place.*x, place.*y} + offset_ - origin;
        look.texel = {texels.*x / sheet_size.x, texels.*y / sheet_size.y};
        layers_[layer].push_back(look);
    }
    if (layer == text_layer)
        elements_.back().count += std::size(corners);
}

}  // namespace afterglow
