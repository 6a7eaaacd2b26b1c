/*
 * Lays out the splash, paints its still parts and lists the sprites that move over them. The base,
 * the text and the draws all work from one SplashLayout, so their positions agree when they are
 * given the same size and percentage. The sprites go between base and text: fill, light, then arc.
 * Their picture numbers 0, 1 and 2 are the indices that make_sprite_picture understands.
 */
#include "display/overlay/splash.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ks::display {

namespace {

constexpr Colour background{16, 19, 26, 255};
constexpr Colour trough{42, 48, 60, 255};
constexpr Colour trough_edge{70, 78, 94, 255};
constexpr Colour accent{86, 156, 236, 255};
constexpr Colour title_colour{238, 240, 244, 255};
constexpr Colour figure_colour{170, 178, 192, 255};

constexpr int light_width = 64;
constexpr int arc_size = 64;
// Lies well beyond the -1e8 at which clip_side treats an edge as no clip.
constexpr float no_clip = -1e9f;
// The light crosses the bar in this many seconds, then starts again.
constexpr double light_period = 1.6;

int text_centred(Canvas& canvas, int centre_x, int y, const std::string& text, int size,
                 Colour colour) {
    return canvas.text(centre_x - canvas.text_width(text, size) / 2, y, text, size, colour);
}

// A negative count means unknown. 59 gives "about 59 s left" and 125 gives "about 2 min 5 s left";
// hours are not split off, so 3700 reads 61 min 40 s.
std::string time_left(int seconds) {
    if (seconds < 0)
        return "working out the time left";
    if (seconds < 60)
        return fmt::format("about {} s left", seconds);
    return fmt::format("about {} min {} s left", seconds / 60, seconds % 60);
}

}  // namespace

// At 1280 × 720 and 50 % the bar is 768 × 18 at (256, 360), filled for 384 pixels; the arc is 60
// wide at (610, 180) and the text size is 20. The lower limits keep the parts drawable in tiny
// windows, and a percentage outside 0 to 100 is clamped so the fill never leaves the bar.
SplashLayout splash_layout(int width, int height, float percent) {
    SplashLayout layout;
    const int bar_width = std::max(width * 3 / 5, 1);
    const int bar_height = std::max(height / 40, 6);
    layout.bar = {(width - bar_width) / 2, height / 2, bar_width, bar_height};
    const float fraction = std::clamp(percent / 100.0f, 0.0f, 1.0f);
    layout.fill_width = int(std::lround(fraction * float(bar_width)));
    const int arc = std::max(height / 12, 16);
    layout.spinner = {(width - arc) / 2, height / 2 - height / 6 - arc, arc, arc};
    layout.text_size = std::max(height / 36, 10);
    return layout;
}

void draw_splash_base(Canvas& canvas, const SplashLayout& layout) {
    canvas.clear(background);
    // One pixel larger on each side; the trough painted over it leaves that pixel as a border.
    const Rect edge{layout.bar.x - 1, layout.bar.y - 1, layout.bar.width + 2,
                    layout.bar.height + 2};
    canvas.fill(edge, trough_edge);
    canvas.fill(layout.bar, trough);
}

void draw_splash_text(Canvas& canvas, const SplashLayout& layout, const SplashProgress& progress) {
    // Compose passes the canvas that still holds the base. Left there, it would be laid over the
    // bar and arc along with the text.
    canvas.clear();
    const int centre = layout.bar.x + layout.bar.width / 2;
    const int size = layout.text_size;
    const std::string title =
        progress.title.empty() ? std::string("Preparing shaders") : progress.title;
    // Offsets grow with the text size. For a bar at y 360, 18 high, and size 20, the title starts
    // at 300, the step at 398, the time left at 428 and the last line at 478.
    text_centred(canvas, centre, layout.bar.y - size * 3, title, size * 3 / 2, title_colour);
    const std::string step =
        progress.first_phase
            ? fmt::format("Looking through the game's shaders: {:.0f} %", progress.percent)
            : fmt::format("{} of about {} shader stages prepared: {:.0f} %", progress.done,
                          progress.estimated, progress.percent);
    text_centred(canvas, centre, layout.bar.y + layout.bar.height + size, step, size,
                 figure_colour);
    text_centred(canvas, centre, layout.bar.y + layout.bar.height + size * 5 / 2,
                 time_left(progress.seconds_left), size, figure_colour);
    text_centred(canvas, centre, layout.bar.y + layout.bar.height + size * 5,
                 "This happens once; later starts skip it.", size * 4 / 5, figure_colour);
}

int splash_draws(const SplashLayout& layout, int width, int height, double seconds, SpriteDraw* out,
                 int capacity) {
    SpriteDraw draws[5];
    int count = 0;
    // A draw over the whole canvas: upright, at full strength and without clips. The smaller
    // sprites start from it and change what differs.
    const auto full = [&](std::int32_t picture) {
        SpriteDraw draw;
        draw.picture = picture;
        draw.width = float(width);
        draw.height = float(height);
        draw.effect[0] = 1;
        draw.effect[3] = draw.effect[5] = no_clip;
        return draw;
    };
    draws[count++] = full(-1);  // the still picture
    const Rect& bar = layout.bar;
    // With nothing filled there is no room for fill or light, and the list has three draws instead
    // of five.
    if (layout.fill_width > 0) {
        SpriteDraw fill = full(0);
        fill.x = float(bar.x);
        fill.y = float(bar.y);
        fill.width = float(layout.fill_width);
        fill.height = float(bar.height);
        draws[count++] = fill;

        // The light runs over the filled part only: kept right of its start, left of its end.
        const double phase = std::fmod(std::max(seconds, 0.0), light_period) / light_period;
        const float run = float(layout.fill_width + bar.height * 8);
        SpriteDraw light = fill;
        light.picture = 1;
        light.width = float(bar.height * 8);
        light.x = float(bar.x) - light.width + float(phase) * run;
        light.effect[0] = 0.7f;
        light.effect[3] = float(bar.x);
        light.effect[4] = 1;
        light.effect[5] = float(bar.x + layout.fill_width);
        light.effect[6] = 0;
        draws[count++] = light;
    }
    SpriteDraw arc = full(2);
    arc.x = float(layout.spinner.x);
    arc.y = float(layout.spinner.y);
    arc.width = float(layout.spinner.width);
    arc.height = float(layout.spinner.height);
    // One turn takes 4/3 s. The remainder is taken in double before the cast, so the angle stays
    // fine-grained however long the splash is up.
    arc.rotation_degrees = float(std::fmod(seconds * 270.0, 360.0));
    // Kept to a ring, so that the square's corners never show as it turns.
    arc.effect[1] = 0.55f;
    arc.effect[2] = 1.0f;
    draws[count++] = arc;
    draws[count++] = full(-3);  // the text over it all
    // A short list loses draws from its end, the text first. The local array has room for all
    // five, so out is never written beyond capacity.
    count = std::min(count, capacity);
    std::copy_n(draws, count, out);
    return count;
}

SpritePictureData make_sprite_picture(int index) {
    SpritePictureData picture;
    // Needs make to have set the size first. Stores the colour multiplied by its alpha, the form
    // draw_sprite blends.
    const auto put = [&](int x, int y, Colour c) {
        std::uint8_t* p =
            &picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
        p[0] = std::uint8_t((c.r * c.a + 127) / 255);
        p[1] = std::uint8_t((c.g * c.a + 127) / 255);
        p[2] = std::uint8_t((c.b * c.a + 127) / 255);
        p[3] = c.a;
    };
    const auto make = [&](int width, int height) {
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    };
    switch (index) {
    case 0:
        make(1, 1);
        put(0, 0, accent);
        break;
    case 1:
        make(light_width, 1);
        for (int x = 0; x < light_width; ++x) {
            // Distance from the middle, 0 there and nearly 1 at the ends: x = 0 gives alpha 0 and
            // x = 31 gives 249.
            const double from_middle = std::abs((x + 0.5) / light_width * 2 - 1);
            const auto alpha = std::uint8_t(std::lround(255 * std::pow(1 - from_middle, 1.5)));
            put(x, 0, {255, 255, 255, alpha});
        }
        break;
    case 2:
        // An arc over three quarters of a turn, fading in from its tail.
        make(arc_size, arc_size);
        for (int y = 0; y < arc_size; ++y)
            for (int x = 0; x < arc_size; ++x) {
                const double dx = x + 0.5 - arc_size / 2.0, dy = y + 0.5 - arc_size / 2.0;
                // With y running down, the turn is 0 at the left, 0.25 at the top, 0.5 at the
                // right and 0.75 at the bottom. The quarter from left to top stays clear; from
                // there alpha grows clockwise, 85 at the right and 170 at the bottom, up to 255
                // back at the left.
                const double turn =
                    (std::atan2(dy, dx) + 3.14159265358979) / (2 * 3.14159265358979);
                const double strength = std::clamp((turn - 0.25) / 0.75, 0.0, 1.0);
                put(x, y,
                    {accent.r, accent.g, accent.b, std::uint8_t(std::lround(255 * strength))});
            }
        break;
    // Other indices give a picture of size 0 without pixels.
    default: break;
    }
    return picture;
}

}  // namespace ks::display
