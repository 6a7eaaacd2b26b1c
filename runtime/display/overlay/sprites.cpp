/*
 * Draws sprites on the CPU into an RGBA picture. The function sprite_constants turns a draw into
 * centre, half size, rotation, ring and clips, and draw_sprite lays a premultiplied picture over
 * the target with them. Upright pictures at their own size take a short path; the others are
 * walked pixel by pixel over their bounding box, each pixel mapped back into the sprite, tested
 * and sampled. Each draw blends with what is already in the target, so the order of calls decides
 * what lies on top.
 */
#include "display/overlay/sprites.h"

#include <algorithm>
#include <cmath>

namespace ks::display {

namespace {

constexpr float degrees_to_radians = 3.1415927f / 180.0f;
constexpr float no_clip = -1e8f;

// Gives 0 for no clip, -1 to drop the columns left of the edge, and 1 to drop the edge's column
// and those right of it.
float clip_side(float edge, float flag) {
    if (edge <= no_clip)
        return 0;
    return flag != 0 ? -1.0f : 1.0f;
}

// Linear filtering of one channel set at (u, v) in 0..1, the edges clamped, as a sampler does.
std::array<float, 4> sample(const SpritePicture& picture, float u, float v) {
    // Texel centres lie at halves, hence the shift. In a picture two texels wide, u = 0.5 gives s
    // = 0.5, an even mix of both; u = 0 gives -0.5, which must be floored to -1, not cut to 0, for
    // the weight to stay in 0..1. A picture of one texel gives the same colour everywhere.
    const float s = u * float(picture.width) - 0.5f;
    const float t = v * float(picture.height) - 0.5f;
    const float s0 = std::floor(s), t0 = std::floor(t);
    const float fs = s - s0, ft = t - t0;
    const auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, picture.width - 1);
        y = std::clamp(y, 0, picture.height - 1);
        return picture.pixels + (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4;
    };
    const int x0 = int(s0), y0 = int(t0);
    const std::uint8_t* a = texel(x0, y0);
    const std::uint8_t* b = texel(x0 + 1, y0);
    const std::uint8_t* c = texel(x0, y0 + 1);
    const std::uint8_t* d = texel(x0 + 1, y0 + 1);
    std::array<float, 4> result{};
    for (int i = 0; i < 4; ++i) {
        const float top = float(a[i]) + (float(b[i]) - float(a[i])) * fs;
        const float bottom = float(c[i]) + (float(d[i]) - float(c[i])) * fs;
        result[std::size_t(i)] = (top + (bottom - top) * ft) / 255.0f;
    }
    return result;
}

// The common case of the still picture and the layers: upright, at its own size, on whole pixels,
// with no effect. Each texel then lands on one pixel as it is, as linear filtering at texel centres
// gives it; this is the general path's blend without its sampling.
bool draw_unscaled(std::span<std::uint8_t> target, int width, int height, const SpriteConstants& k,
                   const SpritePicture& picture) {
    const float left = k.centre[0] - k.half_size[0], top = k.centre[1] - k.half_size[1];
    // The exact float comparisons are meant: a rotation of 0 degrees gives cosine 1 and sine 0,
    // and halving and doubling a size loses nothing. A draw that misses by a little just takes the
    // general path. Alpha is not tested, as the loop below applies it.
    const bool plain = k.rotation[0] == 1 && k.rotation[1] == 0 &&
                       k.half_size[0] * 2 == float(picture.width) &&
                       k.half_size[1] * 2 == float(picture.height) && left == std::floor(left) &&
                       top == std::floor(top) && k.ring[1] <= 0 && k.clip[1] == 0 &&
                       k.second_clip[1] == 0 && !(k.rows[1] > k.rows[0]);
    if (!plain)
        return false;
    const int x0 = int(left), y0 = int(top);
    for (int row = 0; row < picture.height; ++row) {
        const int y = y0 + row;
        // The sprite may reach past the target; skipping here keeps the index below within it.
        if (y < 0 || y >= height)
            continue;
        for (int column = 0; column < picture.width; ++column) {
            const int x = x0 + column;
            if (x < 0 || x >= width)
                continue;
            const std::uint8_t* texel =
                picture.pixels +
                (std::size_t(row) * std::size_t(picture.width) + std::size_t(column)) * 4;
            // All four channels are checked, because a premultiplied texel with alpha 0 but some
            // colour still adds light.
            if (texel[3] == 0 && texel[0] == 0 && texel[1] == 0 && texel[2] == 0)
                continue;  // adds nothing and takes nothing
            std::uint8_t* pixel =
                &target[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // The blend would give the same bytes, since nothing of the pixel below remains at
            // full alpha.
            if (texel[3] == 255 && k.alpha == 1) {
                std::copy_n(texel, 4, pixel);
                continue;
            }
            const float source_alpha = float(texel[3]) / 255.0f * k.alpha;
            for (int c = 0; c < 4; ++c) {
                const float below = float(pixel[c]) / 255.0f;
                // The source is already multiplied by its alpha, so only the pixel below is
                // weighted. A channel of 100 with alpha 128 over 200 gives 100 + 200 × 0.498,
                // about 200. Alpha goes through the same sum, which keeps the target
                // premultiplied.
                const float value = float(texel[c]) / 255.0f * k.alpha + below * (1 - source_alpha);
                pixel[c] = std::uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
    return true;
}

}  // namespace

SpriteConstants sprite_constants(const SpriteDraw& draw, int canvas_width, int canvas_height) {
    const float half_width = draw.width / 2, half_height = draw.height / 2;
    const float angle = draw.rotation_degrees * degrees_to_radians;
    // The ring's radii are given as shares of half the width: 0.55 and 1 at a width of 64 become
    // 17.6 and 32 pixels. An outer share of 0 or less means no ring.
    const bool ring = draw.effect[2] > 0;
    return {
        .centre = {draw.x + half_width, draw.y + half_height},
        .half_size = {half_width, half_height},
        .rotation = {std::cos(angle), std::sin(angle)},
        .view = {float(canvas_width), float(canvas_height)},
        .ring = {ring ? draw.effect[1] * half_width : 0,
                 ring ? draw.width * draw.effect[2] / 2 : 0},
        .clip = {draw.effect[3], clip_side(draw.effect[3], draw.effect[4])},
        .second_clip = {draw.effect[5], clip_side(draw.effect[5], draw.effect[6])},
        .rows = {draw.effect[7], draw.effect[8]},
        .alpha = draw.effect[0],
        .pad = 0,
    };
}

// The target must hold width × height × 4 bytes. An absent or empty picture, or a sprite without
// area, draws nothing; the area check also keeps the divisions by half_size below sound.
void draw_sprite(std::span<std::uint8_t> target, int width, int height, const SpriteConstants& k,
                 const SpritePicture& picture) {
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || k.half_size[0] <= 0 ||
        k.half_size[1] <= 0)
        return;
    if (draw_unscaled(target, width, height, k, picture))
        return;
    // The box the rotated quad covers, cut to the target.
    const float extent_x =
        std::abs(k.rotation[0]) * k.half_size[0] + std::abs(k.rotation[1]) * k.half_size[1];
    const float extent_y =
        std::abs(k.rotation[1]) * k.half_size[0] + std::abs(k.rotation[0]) * k.half_size[1];
    const int left = std::max(0, int(std::floor(k.centre[0] - extent_x)));
    const int right = std::min(width, int(std::ceil(k.centre[0] + extent_x)) + 1);
    const int top = std::max(0, int(std::floor(k.centre[1] - extent_y)));
    const int bottom = std::min(height, int(std::ceil(k.centre[1] + extent_y)) + 1);
    for (int y = top; y < bottom; ++y) {
        const float py = float(y) + 0.5f;
        // The row limits count only when the second is greater than the first. The range is half
        // open: 10 to 20 keeps rows 10 to 19.
        if (k.rows[1] > k.rows[0] &&
            (float(y) < std::floor(k.rows[0]) || float(y) >= std::floor(k.rows[1])))
            continue;
        for (int x = left; x < right; ++x) {
            const float px = float(x) + 0.5f;
            const float dx = px - k.centre[0], dy = py - k.centre[1];
            // Back into the quad's own frame: the inverse of the vertex stage's rotation.
            const float local_x = (dx * k.rotation[0] + dy * k.rotation[1]) / k.half_size[0];
            const float local_y = (-dx * k.rotation[1] + dy * k.rotation[0]) / k.half_size[1];
            // The far edge is left out, so a pixel centre on the border of two adjoining sprites
            // is painted by one of them, not blended twice.
            if (local_x < -1 || local_x >= 1 || local_y < -1 || local_y >= 1)
                continue;
            if (k.ring[1] > 0) {
                // Distances are compared squared, in target pixels, which spares a root for each
                // pixel.
                const float dd = dx * dx + dy * dy;
                if (dd < k.ring[0] * k.ring[0] || dd > k.ring[1] * k.ring[1])
                    continue;
            }
            // Clips go by the target's column, not the sprite's own frame, so their edges stay
            // upright when the sprite is turned. With an edge at 256, side -1 keeps columns from
            // 256 on and side 1 keeps those up to 255.
            const auto clipped = [&](const float(&clip)[2]) {
                if (clip[1] > 0)
                    return float(x) >= std::floor(clip[0]);
                if (clip[1] < 0)
                    return float(x) < std::floor(clip[0]);
                return false;
            };
            if (clipped(k.clip) || clipped(k.second_clip))
                continue;
            // Brings the local range of -1..1 to the 0..1 that sample expects.
            const std::array<float, 4> colour =
                sample(picture, local_x * 0.5f + 0.5f, local_y * 0.5f + 0.5f);
            std::uint8_t* pixel =
                &target[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // The draw's alpha scales colour and coverage together, as premultiplied colour
            // requires: at 0.7 an opaque white texel adds 0.7 and leaves 0.3 of what lies below.
            const float source_alpha = colour[3] * k.alpha;
            for (int c = 0; c < 4; ++c) {
                const float below = float(pixel[c]) / 255.0f;
                const float value = colour[std::size_t(c)] * k.alpha + below * (1 - source_alpha);
                pixel[c] = std::uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
}

}  // namespace ks::display
