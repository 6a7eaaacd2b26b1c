// A sky with stars and a low sun, ranges of hills, and the field as a pane of dark glass.
#include <array>

#include "sample/game/assets/assets.h"
#include "sample/game/rules/random.h"

namespace afterglow {
namespace {

// Computes the backdrop point by point from formulas. paint_backdrop picks a Scenery and moves
// each point to screen coordinates; landscape_at takes the colour from sky_at and lays the hills
// over it, and behind_glass then darkens what lies in the pane and adds its rim. Distances to
// shapes are negative inside them, which is what coverage is given throughout. Only the grain
// carries state from one point to the next.
constexpr Rect screen = {0, 0, screen_width, screen_height};
constexpr float horizon = 600;
constexpr int ranges = 4;

struct Scenery {
    std::array<std::uint32_t, 6> sky;  // evenly from the top to the horizon
    std::uint32_t sunlight, far_hills, near_hills;
    Point sun;
    float sun_radius;
    // Multiplies the aurora's light, so the 0 of dusk leaves it out.
    float aurora;
};

constexpr Scenery dusk = {{0x0A0C2B, 0x171447, 0x35206A, 0x7A2F7F, 0xDB5677, 0xFFAE6B},
                          0xFFC98A,
                          0x8A3F7E,
                          0x0E0B2A,
                          {1140, 528},
                          50,
                          0};
constexpr Scenery polar_night = {{0x020A18, 0x04152B, 0x06263F, 0x0A4055, 0x136870, 0x4FB8A0},
                                 0x9FD8E8,
                                 0x1E6478,
                                 0x030E1C,
                                 {130, 420},
                                 26,
                                 0.55f};

// The same number from 0 to 1 for the same pair, and no pattern between pairs.
float scatter(int x, int y) {
    // Unsigned arithmetic wraps, so a negative coordinate or a large product is well defined.
    std::uint32_t bits = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    for (int round = 0; round < 2; ++round)
        bits = (bits ^ bits >> 15) * 0x2C1B3C6Du;
    // The upper 24 bits fit a float exactly, so the result stays below 1.
    return float(bits >> 8) / (1 << 24);
}

// A rough line between -1 and 1.
float ridge(float x, int seed) {
    // Sums five layers with weights 1, 0.45, 0.2025, 0.091 and 0.041, each 2.1 times finer than
    // the one before. Half their sum bounds the height at about 0.89 either way.
    float height = 0;
    for (float weight = 1; weight > 0.03f; weight *= 0.45f, x *= 2.1f) {
        // Truncation finds the knot to the left only for x of 0 or more.
        const int knot = x;
        height +=
            weight * (std::lerp(scatter(knot, seed), scatter(knot + 1, seed), x - knot) - 0.5f);
    }
    return height;
}

Color sky_gradient(const Scenery& scenery, float y) {
    // Six colours make five spans: y = 300 gives 2.5, halfway between the third and fourth. The
    // cap at 0.999 keeps stop at 4 or less, so stop + 1 stays in the array for points below the
    // horizon.
    const float place = std::min(y / horizon, 0.999f) * (scenery.sky.size() - 1);
    const int stop = place;
    return mix(Color::hex(scenery.sky[stop]), Color::hex(scenery.sky[stop + 1]), place - stop);
}

// Each square of a grid has one star, and most are too faint to see.
float starlight(Point at) {
    // A point looks only at its own square's star, which therefore keeps 2.8 units from the edges
    // lest its glow be cut off. The offsets of 100, 200 and 300 draw separate numbers for place
    // and brightness.
    constexpr float square = 28;
    const int column = at.x / square, row = at.y / square;
    const Point star = Point{column + 0.1f + 0.8f * scatter(column, row + 100),
                             row + 0.1f + 0.8f * scatter(column, row + 200)} *
                       square;
    // The fifth power turns 0.5 into 0.03 but 0.9 into 0.59. The last factor below dims stars from
    // y = 80 and ends them at y = 480.
    const float brightness = std::pow(scatter(column, row + 300), 5.f);
    return brightness * bell((at - star).length(), 0.7f + 0.5f * brightness) *
           saturate(1.2f - 1.5f * at.y / horizon);
}

float aurora(Point at) {
    // Positive above a wavy hem that lies between y = 218 and 382. The light fades slowly upwards,
    // over 120, and quickly below the hem, over 22.
    const float above_hem = 300 + 60 * std::sin(at.x / 190) + 22 * std::sin(at.x / 67) - at.y;
    return bell(above_hem, above_hem > 0 ? 120 : 22) * (0.8f + 0.3f * ridge(at.x / 40, 9));
}

Color sky_at(const Scenery& scenery, Point at) {
    const Color sunlight = Color::hex(scenery.sunlight);
    // Measured from the disc's edge. Clamped at 0, the glow is even across the disc and falls to
    // about a third 70 units outside it.
    const float from_sun = (at - scenery.sun).length() - scenery.sun_radius;
    const Color sky = sky_gradient(scenery, at.y) + palette::white.light(starlight(at)) +
                      Color::hex(0x2BF0A0).light(scenery.aurora * aurora(at)) +
                      sunlight.light(0.42f * std::exp(-std::max(from_sun, 0.f) / 70));
    return mix(sky, mix(sunlight, palette::white, 0.8f), coverage(from_sun));
}

Color landscape_at(const Scenery& scenery, Point at) {
    Color color = sky_at(scenery, at);
    // Goes from the farthest range to the nearest, so nearer hills cover farther ones. Base lines
    // run from y = 564 to 690, and the mist fades to nothing at the nearest range.
    for (int range = 0; range < ranges; ++range) {
        const float nearness = range / (ranges - 1.f);
        const float crest =
            horizon - 36 + 42 * range + 62 * ridge(at.x / (130 + 45 * range), range);
        const Color hill = mix(Color::hex(scenery.far_hills), Color::hex(scenery.near_hills),
                               std::pow(nearness, 0.75f));
        const float mist = 0.22f * (1 - nearness) * saturate((at.y - crest) / 90);
        color = mix(color, mix(hill, sky_gradient(scenery, horizon), mist), coverage(crest - at.y));
    }
    return color;
}

Color behind_glass(Color color, Point at) {
    constexpr float corner_radius = 14;
    // The pane goes on below the screen, where the field is open.
    constexpr Rect pane = {field.left, field.top, field.right, field.bottom + 4 * corner_radius};
    const float distance = box_distance(at - pane.centre(), pane.size(), corner_radius);
    const Color rim = mix(palette::rows[0], palette::rose, at.y / screen_height);
    // Keeps more blue than red and more red than green, which tints the pane violet.
    const Color filtered = {0.25f * color.red, 0.15f * color.green, 0.36f * color.blue, 1};
    return mix(color, filtered + palette::night.light(0.6f), coverage(distance)) +
           rim.light(0.6f * bell(distance - 1, 1.1f) + 0.13f * bell(distance, 12));
}

}  // namespace

Picture paint_backdrop(Sky sky) {
    const Scenery& scenery = sky == Sky::dusk ? dusk : polar_night;
    Picture picture(screen.size());
    // Amounts to at most half an 8-bit step either way, added after all mixing.
    Random grain;  // hides the steps of the gradients
    picture.paint(screen, [&](Point from_centre) {
        const Point at = from_centre + screen.centre();
        return behind_glass(landscape_at(scenery, at), at) +
               palette::white.light(grain.between(-0.5f, 0.5f) / 255);
    });
    return picture;
}

}  // namespace afterglow
