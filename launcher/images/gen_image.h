// The launcher's generated pictures: images that it draws itself on the CPU from a "gen:" source
// (a kind, then "?" and name=value parameters joined by "&"), as premultiplied RGBA bytes. Pure
// functions of the source: no window, no GPU, no clock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ks::launcher::images {

// A colour as four bytes; parameters always give alpha 255.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A colour in floating point, as the drawing blends it.
struct Shade {
    float r = 0, g = 0, b = 0;
};

inline Shade shade(Colour c) { return {float(c.r), float(c.g), float(c.b)}; }

constexpr Colour default_colour{111, 230, 255};
constexpr Colour glyph_colour{234, 250, 255};

// Rows top to bottom, pixels left to right, R G B A each, premultiplied by alpha.
class GenImage {
public:
    GenImage(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& bytes() const { return pixels_; }
    std::uint8_t* pixel(int x, int y) { return &pixels_[(std::size_t(y) * width_ + x) * 4]; }
    const std::uint8_t* pixel(int x, int y) const {
        return &pixels_[(std::size_t(y) * width_ + x) * 4];
    }

    // Replaces the pixel by `colour` at `coverage` (0..1).
    void write(int x, int y, Shade colour, float coverage);
    // Lays `colour` at `coverage` over the pixel; a coverage above 1 counts as 1.
    void blend(int x, int y, Shade colour, float coverage);
    // A box blur of window 2r + 1, rows then columns, edges repeated.
    void blur(int radius);

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

// The parameters of a source, by name; a later value replaces an earlier one.
class GenParams {
public:
    GenParams() = default;
    explicit GenParams(std::string_view query);

    bool has(const std::string& name) const { return values_.contains(name); }
    std::string text(const std::string& name, std::string_view fallback = {}) const;
    // The leading decimal number of the value (0 when there is none), or `fallback` when absent.
    float number(const std::string& name, float fallback) const;
    // A value of exactly six characters read as hexadecimal RRGGBB, else `fallback`.
    Colour colour(const std::string& name, Colour fallback) const;

private:
    std::map<std::string, std::string> values_;
};

struct GenSource {
    std::string kind;
    GenParams params;
};

// Whether `source` names a generated picture: it holds "gen:" anywhere, since a folder may have
// been joined in front of it.
bool is_generated(std::string_view source);

// The kind and the parameters of the text after the first "gen:".
GenSource parse_source(std::string_view source);

// The picture that a source names; a kind that none draws gives the fade strip.
GenImage generate(std::string_view source);
GenImage generate(const GenSource& source);

// The kinds, each its own rasteriser.
GenImage draw_glow(const GenParams& params);
GenImage draw_vignette(const GenParams& params);
GenImage draw_shimmer(const GenParams& params);
GenImage draw_emblem(const GenParams& params);
GenImage draw_builddisc(const GenParams& params);
GenImage draw_vellfill(const GenParams& params);
GenImage draw_glowring(const GenParams& params);
GenImage draw_ring(const GenParams& params);
GenImage draw_pill(const GenParams& params);
GenImage draw_glyph(const GenParams& params);
GenImage draw_grad(const GenParams& params);
GenImage draw_fade(const GenParams& params);

// Shared arithmetic of the rasterisers.
inline float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline float smoothstep(float t) { return t * t * (3 - 2 * t); }

}  // namespace ks::launcher::images
