// The glows, rings, bars, gradients and strips of the interface.
#include <algorithm>
#include <cmath>

#include "launcher/images/gen_image.h"

namespace ks::launcher::images {
namespace {

// The centre of pixel i, in pixels.
float centre(int i) { return float(i) + 0.5f; }

Shade lerp(Shade from, Shade to, float t) {
    return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
            from.b + (to.b - from.b) * t};
}

// Drops the fractions before `write` multiplies by alpha, so a blended colour is a whole byte
// value first.
Shade truncated(Shade c) { return {std::trunc(c.r), std::trunc(c.g), std::trunc(c.b)}; }

// An alpha parameter as the rasterisers read it: its integer part, kept to a byte.
float byte_alpha(const GenParams& params, const char* name) {
    // The mask wraps instead of limiting: 300 gives 44 and 256 gives 0.
    return float(int(params.number(name, 255)) & 255) / 255.0f;
}

}  // namespace

// An elliptical glow that runs from c1 and a1 at its centre to c0 and a0 at the rim, and keeps the
// rim values beyond it. Places and radii are fractions of the image.
GenImage draw_glow(const GenParams& params) {
    GenImage image(320, 200);
    const float cx = params.number("x", 0.5f), cy = params.number("y", 0.5f);
    const float rx = params.number("rx", 0.7f), ry = params.number("ry", 0.9f);
    const float stop = params.number("stop", 0.62f), edge = params.number("edge", 0);
    const Shade c0 = shade(params.colour("c0", default_colour));
    const Shade c1 = shade(params.colour("c1", default_colour));
    const float a0 = params.number("a0", 0), a1 = params.number("a1", 255);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float u = centre(x) / float(image.width()), v = centre(y) / float(image.height());
            // d reaches 1 at `stop` times the radius: with the defaults, 0.7 * 0.62 = 0.434 of the
            // width to either side.
            const float d = clamp01(std::hypot((u - cx) / rx, (v - cy) / ry) / stop);
            const float s = smoothstep(d);
            float alpha = (a1 + (a0 - a1) * s) / 255.0f;
            if (edge > 0)
                alpha *= smoothstep(clamp01(std::min({u, 1 - u, v, 1 - v}) / edge));
            image.write(x, y, truncated(lerp(c1, c0, s)), clamp01(alpha));
        }
    return image;
}

GenImage draw_vignette(const GenParams&) {
    GenImage image(320, 200);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float u = centre(x) / float(image.width()), v = centre(y) / float(image.height());
            const float r = std::hypot((u - 0.5f) / 0.75f, (v - 0.45f) / 0.7f);
            // Clear up to r = 0.55, then darker in a straight slope to 0.75 at r = 1, which the
            // lower corners reach.
            image.write(x, y, {0, 3, 12}, 0.75f * clamp01((r - 0.55f) / 0.45f));
        }
    return image;
}

GenImage draw_shimmer(const GenParams& params) {
    GenImage image(250, 210);
    const float lit = params.number("lit", 0.5f);
    float strength;
    // Dimming overrides `lit`. Otherwise the strength runs from 0.12 at 0 or below to 0.62 at 1 or
    // above.
    if (params.number("dim", 0) >= 0.5f)
        strength = 0.18f;
    else if (lit < 0)
        strength = 0.12f;
    else
        strength = std::min(lit, 1.0f) * 0.5f + 0.12f;
    for (int y = 0; y < image.height(); ++y) {
        const float t = std::fmod(centre(y), 9.0f);
        // Pixel centres make t run from 0.5 to 8.5, so in every nine rows the last two get a band
        // of 1 and the others are skipped.
        const float band = t < 6.5f ? 0 : t < 7.5f ? t - 6.5f : t <= 8.5f ? 1 : 9.5f - t;
        if (band <= 0)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            // Distance from the middle of the top edge, not of the image: full strength up to 0.2
            // and nothing from 0.75, about 79 rows down.
            const float q = clamp01(
                (std::hypot((centre(x) / 250 - 0.5f) * 2, centre(y) / 210 * 2) - 0.2f) / 0.55f);
            const float alpha = band * 0.55f * (1 - smoothstep(q)) * strength;
            if (alpha > 0)
                image.write(x, y, {220, 240, 255}, std::min(alpha, 1.0f));
        }
    }
    return image;
}

GenImage draw_builddisc(const GenParams&) {
    GenImage image(400, 400);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float d = std::hypot(centre(x) - 200, centre(y) - 200);
            // `0.5f - (distance to the edge)` softens an edge over one pixel: 1 at radius 149.5,
            // 0.5 at 150 and 0 at 150.5. The layers overlap, so they are blended in order, the
            // line on top of the disc's rim.
            image.blend(x, y, {11, 28, 66}, clamp01(0.5f - (d - 150)));
            image.blend(x, y, {160, 220, 255},
                        std::min(0.2f * clamp01(0.5f - (std::fabs(d - 150) - 0.6f)), 1.0f));
            image.blend(x, y, {111, 230, 255},
                        std::min(0.12f * clamp01(0.5f - (std::fabs(d - 170) - 1.5f)), 1.0f));
        }
    return image;
}

// Fills a disc from the bottom up to p percent of the image's height; at 0 or below the image
// stays transparent.
GenImage draw_vellfill(const GenParams& params) {
    GenImage image(300, 300);
    const float f = clamp01(params.number("p", 0) / 100);
    if (f <= 0)
        return image;
    const float level = (1 - f) * 300;
    for (int y = 0; y < image.height(); ++y) {
        // With p = 25 the level is 225, so row 224 gets 0 and row 225 gets 1. A level between rows
        // gives the top row a partial value.
        const float row = clamp01(centre(y) - level + 0.5f);
        for (int x = 0; x < image.width(); ++x) {
            const float a =
                clamp01(0.5f - (std::hypot(centre(x) - 150, centre(y) - 150) - 149)) * row;
            if (a <= 0)
                continue;
            const float e =
                clamp01(std::hypot(centre(x) / 300 - 0.4f, centre(y) / 300 - 0.38f) / 0.72f);
            Shade c;
            // Two slopes that meet at e = 0.6 in 207, 224, 245; changing the end of one means
            // changing the start of the other, or a visible step appears.
            if (e < 0.6f) {
                const float s = e / 0.6f;
                c = {251 - 44 * s, 253 - 29 * s, 255 - 10 * s};
            } else {
                const float s = (e - 0.6f) / 0.4f;
                c = {207 - 64 * s, 224 - 55 * s, 245 - 37 * s};
            }
            image.write(x, y, truncated(c), std::min(0.28f * a, 1.0f));
        }
    }
    return image;
}

GenImage draw_glowring(const GenParams& params) {
    GenImage image(400, 400);
    const Colour c = params.colour("c", default_colour);
    const float width = params.number("w", 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const float t = std::fabs(std::hypot(centre(x) - 200, centre(y) - 200) - 170);
            // At 20 pixels the glow is far below one byte step, so its cut doesn't show; a line
            // wider than about 40 would be cut here too.
            if (t > 20)
                continue;
            const float core = clamp01(0.5f - (t - width / 2));
            const float glow = 0.55f * std::exp(-t * t / 36);
            // Moves the colour up to 40% of the way to a near white where the line itself is,
            // leaving the glow around it in the plain colour.
            const Shade lit{c.r + core * (235 - c.r) * 0.4f, c.g + core * (252 - c.g) * 0.4f,
                            c.b + core * (255 - c.b) * 0.4f};
            // Adds the line to what the glow leaves uncovered, so the two together don't pass 1.
            image.write(x, y, truncated(lit), clamp01((1 - glow) * core + glow));
        }
    return image;
}

GenImage draw_ring(const GenParams& params) {
    GenImage image(512, 512);
    const Shade c = shade(params.colour("c", default_colour));
    const float alpha = byte_alpha(params, "a"), width = params.number("w", 2);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Signed distance to the line's band, negative within it. The outer edge stays at
            // radius 255 whatever the width: width 2 covers 253 to 255, leaving a pixel for the
            // soft edge.
            const float e =
                std::fabs(std::hypot(centre(x) - 256, centre(y) - 256) - (255 - width / 2)) -
                width / 2;
            if (e < 1)
                image.write(x, y, c, alpha * clamp01(0.5f - e));
        }
    return image;
}

GenImage draw_pill(const GenParams& params) {
    const int w = std::max(int(params.number("w", 116)), 1);
    const int h = std::max(int(params.number("h", 60)), 1);
    GenImage image(w, h);
    const bool has_fill = params.has("f"), has_line = params.has("c");
    const Shade fill = shade(params.colour("f", {0, 0, 0, 255}));
    const Shade line = shade(params.colour("c", {0, 0, 0, 255}));
    const float fill_alpha = params.number("fa", 255) / 255,
                line_alpha = params.number("a", 255) / 255;
    const float glow = params.number("glow", 0), line_width = params.number("l", 2);
    // The glow is taken out of the given size, not added around it, so a larger glow makes a
    // thinner bar.
    const float radius = (float(h) - 2 * glow) / 2;
    const float left = glow + radius, right = float(w) - glow - radius;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float px = centre(x), py = centre(y);
            // std::clamp wants low <= high; a bar shorter than its ends has its axis at `left`.
            const float axis = std::max(left, std::min(px, right));
            // Signed distance to the outline, negative inside. For 116 by 60 without glow the axis
            // runs from 30 to 86, and the point (100.5, 30.5) gives about 14.5 - 30 = -15.5.
            const float s = std::hypot(px - axis, py - float(h) / 2) - radius;
            // Glow, fill and line go on in this order, each over the last. The glow lies only
            // outside the outline and takes the fill's colour when there is one.
            if (glow > 0 && s > 0 && s < glow)
                image.blend(x, y, has_fill ? fill : line,
                            clamp01(0.65f * std::exp(-s * s / (0.22f * glow * glow))));
            if (has_fill)
                image.blend(x, y, fill, clamp01(0.5f - s) * fill_alpha);
            if (has_line)
                image.blend(x, y, line, clamp01(0.5f - std::max(-s - line_width, s)) * line_alpha);
        }
    return image;
}

GenImage draw_grad(const GenParams& params) {
    const bool vertical = params.text("d") == "v";
    GenImage image(vertical ? 2 : 512, vertical ? 512 : 2);
    struct Stop {
        float position;
        Shade colour;
        float alpha;
    };
    std::vector<Stop> stops;
    // Each colour present keeps the place of its own index, so leaving out c1 or c2 doesn't shift
    // the others.
    const float positions[4] = {0, params.number("p1", 1.0f / 3), params.number("p2", 2.0f / 3), 1};
    for (int i = 0; i < 4; ++i) {
        const std::string index = std::to_string(i);
        if (params.has("c" + index))
            stops.push_back({positions[i], shade(params.colour("c" + index, {0, 0, 0, 255})),
                             params.number("a" + index, 255)});
    }
    if (stops.empty())
        return image;
    // The search below needs two stops: with one, n - 2 would wrap round and k + 1 would pass the
    // end.
    if (stops.size() == 1)
        stops.push_back(stops.front());
    // Stretches the last colour given to the end: with only c0 and c1, c1 moves from 1/3 to 1.
    stops.back().position = 1;
    const std::size_t n = stops.size();
    for (int i = 0; i < 512; ++i) {
        const float t = centre(i) / 512;
        std::size_t k = 0;
        // Finds the segment holding t. With stops at 0, 1/3 and 1, t = 0.5 gives k = 1 and f =
        // 0.25.
        while (k < n - 2 && t > stops[k + 1].position)
            ++k;
        const Stop &from = stops[k], &to = stops[k + 1];
        // Stops at the same or a reversed position take the later colour at once, which also
        // avoids dividing by zero.
        const float f = from.position < to.position
                            ? clamp01((t - from.position) / (to.position - from.position))
                            : 1;
        const Shade colour = truncated(lerp(from.colour, to.colour, f));
        const float alpha = clamp01((from.alpha + (to.alpha - from.alpha) * f) / 255);
        for (int across = 0; across < 2; ++across)
            image.write(vertical ? across : i, vertical ? i : across, colour, alpha);
    }
    return image;
}

// A strip of one colour whose alpha alone varies: strongest at the left by default, at the right
// for "r", in the middle for "c". Any other direction counts as the default.
GenImage draw_fade(const GenParams& params) {
    GenImage image(256, 2);
    const Shade c = shade(params.colour("c", default_colour));
    const float alpha = byte_alpha(params, "a");
    const std::string direction = params.text("d", "l");
    for (int x = 0; x < 256; ++x) {
        const float t = centre(x) / 256;
        float m = 1 - t;
        if (direction == "r")
            m = t;
        else if (direction == "c")
            m = 1 - std::fabs(2 * t - 1);
        for (int y = 0; y < 2; ++y)
            image.write(x, y, c, clamp01(m) * alpha);
    }
    return image;
}

}  // namespace ks::launcher::images
