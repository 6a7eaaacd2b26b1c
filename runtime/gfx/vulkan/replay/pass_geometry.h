// The arithmetic of passes and clears, apart from the GPU: the render area of a set of attachments
// and the rectangle that a clear covers. Pure, so that tests need no device.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gfx/model/commands.h"
#include "gfx/model/texture.h"

namespace ks::gfx::vk {

struct AreaSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const AreaSize&) const = default;
};

// How much larger the pass's attachments are than the game made them (the resolution scale).
// The game's viewports, scissors and clear rectangles are in its own texels and are scaled to the
// attachments' before they reach the device.
struct PassScale {
    float x = 1, y = 1;
    bool scaled() const { return x != 1 || y != 1; }
    bool operator==(const PassScale&) const = default;
};

// A scissor or clear rectangle of the game's texels in the pass's, rounded outward: it holds every
// pass texel that the game's rectangle covers part of, so that rectangles that meet at the game's
// size still meet (or overlap by a texel) and a clear leaves no edge of a texel behind.
PixelRectangle scaled_rectangle(const PixelRectangle& rectangle, PassScale scale);
Viewport scaled_viewport(const Viewport& viewport, PassScale scale);
// A copy's region likewise, in x and y; a negative width or height (a mirrored side) stays so.
CopyRegion scaled_copy_region(const CopyRegion& region, PassScale scale);

// The size of an attachment: its image's level, at least 1 x 1.
AreaSize level_size(std::uint32_t width, std::uint32_t height, std::uint32_t level);

// The area a pass draws in: the smallest attachment in each dimension, so that no attachment is
// written past its edge. Without attachments, and only when no targets are bound, the area that
// viewport 0 reaches. None: nothing to draw into.
std::optional<AreaSize> render_area(std::span<const AreaSize> attachments, bool targets_bound,
                                    const Viewport& viewport);

// What a clear covers of the render area: the scissor when one is set, else all of it; cut to the
// area. None when that is empty.
std::optional<PixelRectangle> clear_rectangle(const std::optional<PixelRectangle>& scissor,
                                              AreaSize area);

// How many channels a texture format has (1 to 4 for the formats of one to four components of
// plain types, else 4), and whether a clear's channel mask writes them all.
std::uint32_t channel_count(std::uint32_t nvn_format);
bool mask_covers_format(std::uint32_t channel_mask, std::uint32_t nvn_format);

// The next render-target serial, which is never 0.
constexpr std::uint32_t next_target_serial(std::uint32_t serial) {
    return serial + 1 == 0 ? 1 : serial + 1;
}

}  // namespace ks::gfx::vk
