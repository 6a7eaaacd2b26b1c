// Pictures painted by a function of the position, and the texture files made of them.
#pragma once

#include <algorithm>
#include <functional>

#include "base/bytes.h"
#include "sample/game/color.h"
#include "sample/game/rules/geometry.h"

namespace afterglow {

class Picture {
public:
    // White and wholly transparent.
    explicit Picture(Point size);

    // The brush gets each texel's centre, measured from the centre of the area. Textures hold its
    // colour as it is, not multiplied by the opacity.
    void paint(const Rect& area, const std::function<Color(Point)>& brush);

    ks::Bytes plain_texture() const;
    ks::Bytes compressed_texture() const;

private:
    ks::Bytes texture_file(std::uint32_t format, const ks::Bytes& rows) const;

    std::uint32_t width_, height_;
    ks::Bytes texels_;
};

inline float saturate(float value) { return std::clamp(value, 0.f, 1.f); }

// How much of a texel a shape covers, from the distance to its outline (negative inside).
inline float coverage(float distance) { return saturate(0.5f - distance); }

inline float bell(float distance, float width) {
    return std::exp(-distance * distance / (width * width));
}

// From the outline of a box with round corners that lies around the origin.
float box_distance(Point point, Point size, float corner_radius);

}  // namespace afterglow
