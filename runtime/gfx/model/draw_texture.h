// The rectangles of DrawTexture, in the fixed-point words of the console's command stream.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::gfx {

struct FloatRectangle {
    float x0, y0, x1, y1;
};

// Positions and extents are in 1/4096 of a pixel or texel; an extent may be negative.
struct DrawTextureWords {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t step_x = 0;  // texels for each pixel, 32.32
    std::int64_t step_y = 0;
    std::uint32_t sampler_index = 0;
    std::uint32_t texture_index = 0;
    std::int32_t source_x = 0;
    std::int32_t source_y = 0;
};
static_assert(sizeof(DrawTextureWords) == 48);

struct DrawTextureRectangles {
    FloatRectangle destination;
    FloatRectangle source;
};

// Nothing for a destination that is empty once rounded.
std::optional<DrawTextureWords> nvn_drawtexture_encode(const FloatRectangle& destination,
                                                       const FloatRectangle& source);

DrawTextureRectangles nvn_drawtexture_decode(const DrawTextureWords& words);

}  // namespace ks::gfx
