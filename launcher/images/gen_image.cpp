/*
 * Turns a "gen:" source into pixels. The text is split into a kind and its parameters, the kind is
 * looked up in a table of rasterisers, and the chosen one fills a GenImage with `write`, `blend`
 * and `blur`. Those three keep the bytes premultiplied, so a rasteriser hands over plain colours
 * and a coverage.
 */
#include "launcher/images/gen_image.h"

#include <algorithm>
#include <cstdlib>

namespace ks::launcher::images {
namespace {

// Truncates after limiting, so callers add 0.5 first to round to the nearest byte.
std::uint8_t to_byte(float v) {
    const float limited = std::clamp(v, 0.0f, 255.0f);
    return static_cast<std::uint8_t>(limited);
}

}  // namespace

GenImage::GenImage(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      pixels_(std::size_t(width_) * height_ * 4, 0) {}

// Colour 200 at coverage 0.5 is stored as 100, with alpha 128.
void GenImage::write(int x, int y, Shade c, float a) {
    std::uint8_t* p = pixel(x, y);
    p[0] = to_byte(c.r * a + 0.5f);
    p[1] = to_byte(c.g * a + 0.5f);
    p[2] = to_byte(c.b * a + 0.5f);
    p[3] = to_byte(255.0f * a + 0.5f);
}

void GenImage::blend(int x, int y, Shade c, float a) {
    if (a <= 0)
        return;
    a = std::min(a, 1.0f);
    std::uint8_t* p = pixel(x, y);
    // Alpha takes part as a fourth channel of 255, so the same mix keeps it in step with the
    // premultiplied colour.
    const float next[4] = {c.r, c.g, c.b, 255.0f};
    for (int i = 0; i < 4; ++i)
        p[i] = to_byte(float(p[i]) * (1 - a) + a * next[i] + 0.5f);
}

void GenImage::blur(int r) {
    const int window = 2 * r + 1;
    // The row pass needs its own target: written in place, pixels already averaged would enter the
    // sums of their neighbours.
    std::vector<std::uint8_t> scratch(pixels_.size(), 0);
    auto at = [&](const std::vector<std::uint8_t>& from, int x, int y, int channel) {
        x = std::clamp(x, 0, width_ - 1);
        y = std::clamp(y, 0, height_ - 1);
        return int(from[(std::size_t(y) * width_ + x) * 4 + channel]);
    };
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            for (int channel = 0; channel < 4; ++channel) {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += at(pixels_, x + k, y, channel);
                // Adding r, half the window rounded down, rounds to nearest: for r = 3, a sum of
                // 10 gives 1 and 11 gives 2.
                scratch[(std::size_t(y) * width_ + x) * 4 + channel] =
                    std::uint8_t((sum + r) / window);
            }
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            for (int channel = 0; channel < 4; ++channel) {
                int sum = 0;
                for (int k = -r; k <= r; ++k)
                    sum += at(scratch, x, y + k, channel);
                pixels_[(std::size_t(y) * width_ + x) * 4 + channel] =
                    std::uint8_t((sum + r) / window);
            }
}

// A piece without "=" is dropped, and only the first "=" splits: "a=1&b&c=x=y" gives a as "1" and
// c as "x=y".
GenParams::GenParams(std::string_view query) {
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view piece = query.substr(0, end);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos)
            values_[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
        // Without this the last piece would repeat for ever, since npos + 1 wraps to 0 and removes
        // nothing.
        if (end == std::string_view::npos)
            break;
        query.remove_prefix(end + 1);
    }
}

std::string GenParams::text(const std::string& name, std::string_view fallback) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::string(fallback) : found->second;
}

float GenParams::number(const std::string& name, float fallback) const {
    const auto found = values_.find(name);
    return found == values_.end() ? fallback : std::strtof(found->second.c_str(), nullptr);
}

Colour GenParams::colour(const std::string& name, Colour fallback) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.size() != 6)
        return fallback;
    // Only the length was checked, so six characters with no leading hexadecimal digit give black,
    // not the fallback. "0A1B2C" gives 10, 27, 44, the casts dropping the higher bits.
    const unsigned long rgb = std::strtoul(found->second.c_str(), nullptr, 16);
    return {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
}

bool is_generated(std::string_view source) { return source.find("gen:") != std::string_view::npos; }

// "art/gen:glow?x=0.2" gives kind "glow" with x as "0.2"; without "gen:" the whole text is read as
// kind and parameters.
GenSource parse_source(std::string_view source) {
    const std::size_t start = source.find("gen:");
    if (start != std::string_view::npos)
        source.remove_prefix(start + 4);
    const std::size_t question = source.find('?');
    if (question == std::string_view::npos)
        return {std::string(source), {}};
    return {std::string(source.substr(0, question)), GenParams(source.substr(question + 1))};
}

namespace {

struct KindEntry {
    std::string_view kind;
    GenImage (*draw)(const GenParams&);
};

constexpr KindEntry kinds[] = {
    {"glow", draw_glow},         {"vignette", draw_vignette},   {"shimmer", draw_shimmer},
    {"vellphase", draw_emblem},  {"builddisc", draw_builddisc}, {"vellfill", draw_vellfill},
    {"glowring", draw_glowring}, {"ring", draw_ring},           {"pill", draw_pill},
    {"glyph", draw_glyph},       {"grad", draw_grad},
};

}  // namespace

GenImage generate(const GenSource& source) {
    for (const KindEntry& entry : kinds)
        if (entry.kind == source.kind)
            return entry.draw(source.params);
    // The kind "fade" has no table entry and arrives here too.
    return draw_fade(source.params);
}

GenImage generate(std::string_view source) { return generate(parse_source(source)); }

}  // namespace ks::launcher::images
