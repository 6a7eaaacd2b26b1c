// The shader-preparation splash: a title, a progress bar with a light running along its filled
// part, what is done of what is expected, the time left, and a turning arc while it works.
// The still parts are pictures; the moving ones are sprite draws over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/canvas/canvas.h"
#include "display/overlay/overlay.h"

namespace ks::display {

struct SplashProgress {
    float percent = 0;
    int done = 0, estimated = 0;
    int seconds_left = -1;  // unknown
    bool first_phase = false;
    std::string title;
};

struct SplashLayout {
    Rect bar;            // the trough
    int fill_width = 0;  // of the bar, from its left
    Rect spinner;
    int text_size = 0;
};
SplashLayout splash_layout(int width, int height, float percent);

// The background, the bar's trough: the picture under every sprite.
void draw_splash_base(Canvas& canvas, const SplashLayout& layout);
// The title and the figures: the layer over the sprites.
void draw_splash_text(Canvas& canvas, const SplashLayout& layout, const SplashProgress& progress);

// The splash's sprite draws at `seconds` since it appeared: the still picture, the bar's fill,
// the light, the arc and the text layer. Returns their number (at most 5).
int splash_draws(const SplashLayout& layout, int width, int height, double seconds, SpriteDraw* out,
                 int capacity);

// The overlay's three small sprite pictures, premultiplied RGBA: the bar's colour as one pixel,
// a 64 × 1 light that fades out to both sides, and the splash's 64 × 64 arc.
struct SpritePictureData {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};
SpritePictureData make_sprite_picture(int index);
inline constexpr int sprite_picture_count = 3;

}  // namespace ks::display
