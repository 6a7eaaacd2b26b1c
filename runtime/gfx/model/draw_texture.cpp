/*
 * Converts the rectangles of a textured draw to fixed-point words and back. Encoding snaps the
 * corners to 1/256 of a pixel, takes the destination's extents between snapped corners, and
 * divides the source's size by them to get a step. The source's size is not stored, so decoding
 * recovers it as step times extent.
 */
#include "gfx/model/draw_texture.h"

#include <cmath>

namespace ks::gfx {
namespace {

constexpr double units_per_pixel = 4096;
constexpr double steps_per_pixel = 256;
constexpr std::int64_t units_per_step = 16;
constexpr double step_scale = 0x1p32;

// Halves go up. What no integer can hold counts as 0.
std::int64_t rounded(double value) {
    // The limit also leaves fixed room to multiply by 16, as 2^58 * 16 is 2^62. NaN fails the
    // comparison and gives 0.
    return std::abs(value) < 0x1p58 ? std::int64_t(std::floor(value + 0.5)) : 0;
}

std::int32_t fixed(float coordinate) {
    // 1.5 becomes 384 steps, then 6144 units. The low four bits of a result are always 0.
    return std::int32_t(rounded(coordinate * steps_per_pixel) * units_per_step);
}

std::int32_t extent(float from, float to) {
    // Widened to 64 bits because the difference of two 32-bit values can overflow 32.
    return std::int32_t(std::int64_t{fixed(to)} - fixed(from));
}

// The console subtracts in single precision.
std::int64_t step(float from, float to, std::int32_t units) {
    // `units` must not be 0. For 64 texels over 128 pixels, units is 524288 and the step is 0.5 *
    // 2^32 = 2147483648.
    return rounded((to - from) / (units / units_per_pixel) * step_scale);
}

}  // namespace

std::optional<DrawTextureWords> nvn_drawtexture_encode(const FloatRectangle& destination,
                                                       const FloatRectangle& source) {
    const std::int32_t width = extent(destination.x0, destination.x1);
    const std::int32_t height = extent(destination.y0, destination.y1);
    // Also keeps step from dividing by 0. Negative extents pass, and the step's sign follows from
    // them.
    if (width == 0 || height == 0)
        return std::nullopt;
    return DrawTextureWords{
        .x = fixed(destination.x0),
        .y = fixed(destination.y0),
        .width = width,
        .height = height,
        .step_x = step(source.x0, source.x1, width),
        .step_y = step(source.y0, source.y1, height),
        .source_x = fixed(source.x0),
        .source_y = fixed(source.y0),
    };
}

DrawTextureRectangles nvn_drawtexture_decode(const DrawTextureWords& words) {
    const auto rectangle = [](double x, double y, double width, double height) {
        return FloatRectangle{float(x / units_per_pixel), float(y / units_per_pixel),
                              float((x + width) / units_per_pixel),
                              float((y + height) / units_per_pixel)};
    };
    // Texels per pixel times an extent in 1/4096 pixel gives 1/4096 texel: 0.5 * 524288 = 262144,
    // which is 64 texels.
    return {rectangle(words.x, words.y, words.width, words.height),
            rectangle(words.source_x, words.source_y, words.step_x / step_scale * words.width,
                      words.step_y / step_scale * words.height)};
}

}  // namespace ks::gfx
