/*
 * Paints each sprite in white with its shape held in the opacity, which leaves the colour to the
 * tint given at drawing. Each brush gets a position measured from the centre of its sprite, and
 * the brick, armour and halo share one outline so that they fit over each other.
 */
#include "sample/game/assets/assets.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

constexpr float brick_corner_radius = 5;

Color white(float opacity) { return {1, 1, 1, opacity}; }

float brick_distance(Point at) { return box_distance(at, brick_size, brick_corner_radius); }

Color glow(Point at) {
    // The glow reaches zero two texels before the sprite's edge, so no square outline shows.
    const float nearness = saturate(1 - at.length() / (sprite::glow.size().x / 2 - 2));
    return white(nearness * nearness * (0.35f + 0.65f * nearness));
}

Color ring(Point at) {
    const float outside = at.length() - (sprite::ring.size().x / 2 - 8);
    // The faint second bell is wide inwards and narrow outwards, so it dies out in the eight
    // texels left.
    return white(0.8f * bell(outside, 1.6f) + 0.2f * bell(outside, outside < 0 ? 14 : 3));
}

Color disc(Point at) { return white(coverage((at.length() - sprite::disc_radius) / 1.5f)); }

// Coloured glass: bright at the rim and towards the top.
Color brick(Point at) {
    const float distance = brick_distance(at);
    // y grows downwards, so the body runs from 0.93 at the top to 0.63 at the bottom.
    const float body = 0.78f - 0.3f * at.y / brick_size.y;
    return white(coverage(distance) * std::lerp(body, 1.f, bell(distance, 2.2f)));
}

Color armour(Point at) {
    const float distance = brick_distance(at);
    const float stripes = saturate(2.5f * std::sin((at.x + at.y) * 0.55f));
    // The first term is a solid rim: full down to 1.5 texels inside the outline, and gone at 2.5.
    return white(coverage(distance) * std::max(coverage(-distance - 2), 0.28f * stripes));
}

// Full from 4 texels inside the outline, and zero from 30 outside it.
Color halo(Point at) { return white(std::pow(saturate(1 - (brick_distance(at) + 4) / 34), 3.f)); }

}  // namespace

Picture paint_sprites() {
    Picture sheet(sprite::sheet_size);
    sheet.paint(sprite::glow, glow);
    sheet.paint(sprite::ring, ring);
    sheet.paint(sprite::disc, disc);
    sheet.paint(sprite::brick, brick);
    sheet.paint(sprite::armour, armour);
    sheet.paint(sprite::halo, halo);
    return sheet;
}

}  // namespace afterglow
