/*
 * Converts rectangles, copy regions and viewports from the game's texels to a scaled pass, and
 * works out the area of a pass and the part of it that a clear covers. The functions share no
 * state. Sums and differences are taken in double or 64 bits and limited before they are narrowed,
 * so that extreme coordinates do not wrap on the way.
 */
#include "gfx/vulkan/replay/pass_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gfx/texture/format.h"

namespace ks::gfx::vk {

namespace {

// Rounds to the nearest texel with halves going up: edge 3 at 1.5 gives 5, edge -3 gives -4. The
// clamp comes before the cast because converting an out-of-range double to an integer is
// undefined.
std::int32_t scaled_edge(std::int32_t edge, float factor) {
    const double at = std::floor(double(edge) * factor + 0.5);
    return std::int32_t(std::clamp(at, -2147483648.0, 2147483647.0));
}

}  // namespace

// Outward: the start's floor, the end's ceiling, so that every scaled pixel the game's rectangle
// touches is in it (the small slack keeps an end that lands on a whole pixel from growing by one).
PixelRectangle scaled_rectangle(const PixelRectangle& r, PassScale scale) {
    if (!scale.scaled())
        return r;
    const auto clamped = [](double at) {
        return std::int64_t(std::clamp(at, -2147483648.0, 2147483647.0));
    };
    const std::int64_t x = clamped(std::floor(double(r.x) * scale.x));
    const std::int64_t y = clamped(std::floor(double(r.y) * scale.y));
    const double right = double(r.x) + std::max(r.width, 0);
    const double bottom = double(r.y) + std::max(r.height, 0);
    // The end is scaled by itself and the start subtracted afterwards. With x 1, width 3 and
    // factor 1.5, the start is floor(1.5) = 1, the end is ceil(5.999) = 6 and the width is 5.
    const std::int64_t width = clamped(std::ceil(right * scale.x - 0.001)) - x;
    const std::int64_t height = clamped(std::ceil(bottom * scale.y - 0.001)) - y;
    return {std::int32_t(x), std::int32_t(y),
            std::int32_t(std::clamp<std::int64_t>(width, 0, INT32_MAX)),
            std::int32_t(std::clamp<std::int64_t>(height, 0, INT32_MAX))};
}

CopyRegion scaled_copy_region(const CopyRegion& r, PassScale scale) {
    if (!scale.scaled())
        return r;
    const auto edge = [](std::int64_t at, float factor) {
        return std::int64_t(
            scaled_edge(std::int32_t(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX)), factor));
    };
    // Both edges are scaled and the size is their difference, so neighbouring regions still share
    // an edge. At 1.5, x 1 with width 1 becomes 2 to 3, and x 2 with width 1 becomes 3 to 5.
    CopyRegion scaled = r;
    const std::int64_t x = edge(r.x, scale.x), y = edge(r.y, scale.y);
    scaled.x = std::int32_t(x);
    scaled.y = std::int32_t(y);
    scaled.width = std::int32_t(edge(std::int64_t(r.x) + r.width, scale.x) - x);
    scaled.height = std::int32_t(edge(std::int64_t(r.y) + r.height, scale.y) - y);
    return scaled;
}

Viewport scaled_viewport(const Viewport& v, PassScale scale) {
    return {v.x * scale.x, v.y * scale.y, v.width * scale.x, v.height * scale.y};
}

// A side that shifts down to zero is held at 1: 1280 x 720 gives 160 x 90 at level 3 and 1 x 1 at
// level 10.
AreaSize level_size(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
    return {std::max(width >> level, 1u), std::max(height >> level, 1u)};
}

std::optional<AreaSize> render_area(std::span<const AreaSize> attachments, bool targets_bound,
                                    const Viewport& viewport) {
    if (!attachments.empty()) {
        AreaSize area = attachments.front();
        for (const AreaSize& size : attachments) {
            area.width = std::min(area.width, size.width);
            area.height = std::min(area.height, size.height);
        }
        return area;
    }
    if (targets_bound)
        return std::nullopt;
    const double width = double(viewport.x) + viewport.width + 0.5;
    const double height = double(viewport.y) + viewport.height + 0.5;
    // Written as a negated test so that a NaN fails it too. The upper bound keeps the casts below
    // within 32 bits; the 0.5 added above makes them round to nearest.
    if (!(width >= 1 && height >= 1) || width > 1e9 || height > 1e9)
        return std::nullopt;
    return AreaSize{std::uint32_t(width), std::uint32_t(height)};
}

std::optional<PixelRectangle> clear_rectangle(const std::optional<PixelRectangle>& scissor,
                                              AreaSize area) {
    std::int64_t x = 0, y = 0, width = area.width, height = area.height;
    if (scissor) {
        x = scissor->x;
        y = scissor->y;
        width = std::max(scissor->width, 0);
        height = std::max(scissor->height, 0);
    }
    // A start left of the area costs width as well: x -10 with width 50 becomes x 0 with width 40.
    // A start past the far edge makes the limit below negative and so ends as none.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    width = std::min<std::int64_t>(width, std::int64_t(area.width) - x);
    height = std::min<std::int64_t>(height, std::int64_t(area.height) - y);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return PixelRectangle{std::int32_t(x), std::int32_t(y), std::int32_t(width),
                          std::int32_t(height)};
}

std::uint32_t channel_count(std::uint32_t nvn_format) {
    // Twelve consecutive format numbers share a count: 1 to 12 give 1, 13 to 24 give 2, 37 to 48
    // give 4.
    return nvn_format >= 1 && nvn_format <= 48 ? (nvn_format - 1) / 12 + 1 : 4;
}

bool mask_covers_format(std::uint32_t channel_mask, std::uint32_t nvn_format) {
    channel_mask &= 0xF;
    if (channel_mask == 0xF)
        return true;
    const std::uint32_t wanted = (1u << channel_count(nvn_format)) - 1;
    // A two-channel format needs only mask bits 0x3. A format without an entry in the table counts
    // as covered only by the full mask above.
    return texture::tex_format_info(nvn_format) != nullptr && (channel_mask & wanted) == wanted;
}

}  // namespace ks::gfx::vk
