// The phase emblem: a glowing disc whose lit part follows the phase, and the clock that moves it.
#include "launcher/images/emblem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "launcher/images/gen_image.h"

namespace ks::launcher::images {
namespace {

constexpr double cycle_days = 29.530588853;
constexpr std::int64_t cycle_epoch = 947182440;  // 2000-01-06 18:14 UTC, a new phase
// The comparison in update() includes this value, so 600 s after a check is the first moment that
// computes again.
constexpr std::int64_t recheck_seconds = 599;

// fmod keeps the sign of its input, so -0.25 needs the added 1 to become 0.75.
double unit_modulo(double value) {
    double m = std::fmod(value, 1.0);
    if (m < 0)
        m += 1;
    return m;
}

// Centre and radius in pixels from the disc's middle; `strength` is the largest share of the
// crater's colour mixed in.
struct Crater {
    float x, y, radius, strength;
};

constexpr Crater craters[] = {
    {18.4f, 12, 13.6f, 0.35f},
    {-24, 24, 8.8f, 0.25f},
    {8, -32, 7.2f, 0.22f},
    {-36, -12, 5.6f, 0.18f},
};

}  // namespace

// Paints each pixel from back to front: halo, dark disc, rim, then the lit part with its craters.
// The disc has radius 76 around the middle of the picture.
GenImage draw_emblem(const GenParams& params) {
    GenImage image(384, 384);
    float p = std::fmod(params.number("p", 0.5f), 1.0f);
    if (p < 0)
        p += 1;
    const bool dim = params.number("dim", 0) >= 0.5f;
    // 1 at phase 0 and -1 at phase 0.5, so the halo grows from 0.25 to 1 as the disc fills.
    const float c = std::cos(2 * std::numbers::pi_v<float> * p);
    const float halo = (1 - c) * 0.5f * 0.75f + 0.25f;
    // The lit part's edge lies at `m` times the row's half-width. At 0.25 that is the middle with
    // the right half lit, at 0.75 the middle with the left half lit.
    const float m = p < 0.5f ? c : -c;
    for (int y = 0; y < 384; ++y) {
        const float v = float(y) + 0.5f - 192;
        // 5776 is 76 squared; the clamp keeps rows above and below the disc from taking the root
        // of a negative number.
        const float chord = std::sqrt(std::max(5776 - v * v, 0.0f));
        for (int x = 0; x < 384; ++x) {
            const float w = float(x) + 0.5f - 192;
            const float e_dist = std::hypot(w, v);
            if (e_dist < 184) {
                const float f = e_dist / 184;
                const float j = f <= 0.45f ? 0 : (f - 0.45f) / 0.55f;
                image.blend(x, y, {170 - 80 * j, 215 - 55 * j, 255},
                            clamp01((1 - j) * 0.28f * halo));
            }
            // The rim fades out at 77, so nothing beyond this distance is painted but the halo.
            if (e_dist >= 77.5f)
                continue;
            const float e = e_dist - 76, g = clamp01(0.5f - e);
            image.blend(x, y, {19, 37, 74}, std::min(0.55f * g, 1.0f));
            image.blend(x, y, {170, 215, 255},
                        std::min(0.12f * clamp01(0.5f - (std::fabs(e) - 0.5f)), 1.0f));
            if (g <= 0)
                continue;
            // The slanted edge's slope turns the horizontal distance into one across the edge,
            // which keeps it about a pixel soft everywhere. Near the disc's top and bottom the
            // half-width nears 0, so a fixed slope of 4 avoids the division.
            const float n = chord > 1 ? std::sqrt(std::pow(std::fabs(c * v) / chord, 2.0f) + 1)
                                      : std::sqrt(17.0f);
            float lit = p < 0.5f ? (w - m * chord) / n + 0.5f : (m * chord - w) / n + 0.5f;
            lit = clamp01(lit) * g;
            if (lit <= 0)
                continue;
            const float shade_at = clamp01(std::hypot(w + 18.24f, v + 21.28f) / 106.4f);
            Shade colour;
            if (shade_at < 0.55f) {
                const float s = shade_at / 0.55f;
                colour = {251 - 27 * s, 253 - 17 * s, 255 - 4 * s};
            } else {
                const float s = (shade_at - 0.55f) / 0.45f;
                colour = {224 - 55 * s, 236 - 44 * s, 251 - 27 * s};
            }
            for (const Crater& crater : craters) {
                const float k =
                    crater.strength *
                    clamp01(0.5f - (std::hypot(w - crater.x, v - crater.y) - crater.radius));
                colour = {colour.r * (1 - k) + 120 * k, colour.g * (1 - k) + 150 * k,
                          colour.b * (1 - k) + 190 * k};
            }
            image.blend(x, y, colour, std::min(lit, 1.0f));
        }
    }
    if (dim)
        image.blur(2);
    const float scale = dim ? 0.12f : 0.9f;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 384; ++x) {
            std::uint8_t* pixel = image.pixel(x, y);
            // All four channels shrink together, alpha included: 200 becomes 180, or 24 when dim.
            for (int i = 0; i < 4; ++i)
                pixel[i] = std::uint8_t(float(pixel[i]) * scale + 0.5f);
        }
    return image;
}

// Expects a phase from 0 up to 1. The four main phases each reach 0.0185 to either side of their
// exact point, about 13 hours; "New" wraps round the end of the cycle.
const char* phase_name(double phase) {
    if (phase < 0.0185 || phase > 0.9815)
        return "New";
    if (phase < 0.2315)
        return "Waxing crescent";
    if (phase < 0.2685)
        return "First quarter";
    if (phase < 0.4815)
        return "Waxing gibbous";
    if (phase < 0.5185)
        return "Full";
    if (phase < 0.7315)
        return "Waning gibbous";
    if (phase < 0.7685)
        return "Last quarter";
    return "Waning crescent";
}

EmblemPhase emblem_phase(std::int64_t unix_seconds, bool dim, std::optional<double> forced_phase) {
    EmblemPhase out;
    out.phase = forced_phase ? unit_modulo(*forced_phase)
                             : unit_modulo(double(unix_seconds - cycle_epoch) / 86400 / cycle_days);
    // The remainder brings 0.9996, which rounds to 1000, back to key 0. A key lasts about 42.5
    // minutes.
    out.key = int(std::lround(1000 * out.phase) % 1000);
    out.dim = dim;
    char text[64];
    std::snprintf(text, sizeof text, "gen:vellphase?p=%.3f&dim=%d", out.phase, int(dim));
    out.emblem_source = text;
    // The lit share of the disc: 0 at phase 0, 0.5 at 0.25 and 1 at 0.5.
    std::snprintf(text, sizeof text, "gen:shimmer?lit=%.3f&dim=%d",
                  (1 - std::cos(2 * std::numbers::pi * out.phase)) / 2, int(dim));
    out.shimmer_source = text;
    out.name = phase_name(out.phase);
    return out;
}

std::optional<double> EmblemClock::forced_from_environment() {
    const char* value = std::getenv("KS_VELL_PHASE");
    if (value == nullptr || *value == 0)
        return std::nullopt;
    // Text that does not start with a number reads as 0 and so forces phase 0.
    return std::atof(value);
}

// Returns true only when `current_` was replaced. A changed `dim` or `force` skips both the wait
// and the comparison of keys.
bool EmblemClock::update(std::int64_t unix_seconds, bool dim, bool force) {
    if (!force && dim == dim_ && unix_seconds - checked_at_ <= recheck_seconds)
        return false;
    // Set even when the key turns out the same, so the next wait counts from this check.
    checked_at_ = unix_seconds;
    EmblemPhase next = emblem_phase(unix_seconds, dim, forced_);
    if (!force && next.key == key_ && dim == dim_)
        return false;
    key_ = next.key;
    dim_ = dim;
    current_ = std::move(next);
    return true;
}

}  // namespace ks::launcher::images
