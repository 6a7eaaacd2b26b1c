// The sprite draws of the overlay's composition: the block of constants that one draw hands the
// GPU, and the same draw done on the CPU. Both renderers' GPU paths and the CPU path read a draw
// through `SpriteConstants`, so that they give the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "display/overlay/overlay.h"

namespace ks::display {

// 72 bytes, as the sprite shaders read them.
struct SpriteConstants {
    float centre[2];
    float half_size[2];
    float rotation[2];  // cosine, sine
    float view[2];      // canvas width, height
    float ring[2];      // inner, outer radius; outer 0: no ring
    float clip[2];      // edge x, side (> 0 keeps x below the edge, < 0 at or above it, 0 none)
    float second_clip[2];
    float rows[2];  // first row, end row; no band unless end > first
    float alpha;
    float pad;
};
static_assert(sizeof(SpriteConstants) == 72);

SpriteConstants sprite_constants(const SpriteDraw& draw, int canvas_width, int canvas_height);

// A picture a sprite samples: premultiplied RGBA, rows top to bottom.
struct SpritePicture {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0;
};

// Draws one sprite into a premultiplied RGBA picture, as the GPU does: the picture sampled with
// linear filtering and clamped edges, times alpha, laid over with ONE, ONE_MINUS_SRC_ALPHA.
void draw_sprite(std::span<std::uint8_t> target, int width, int height,
                 const SpriteConstants& constants, const SpritePicture& picture);

}  // namespace ks::display
