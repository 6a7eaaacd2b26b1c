// Where the game's picture goes in the swapchain image: the part of the window texture that is
// shown, and the rectangle it is scaled onto, with the same aspect rule as the OpenGL renderer, so
// that both renderers put a picture in the same place.
#pragma once

#include <cstdint>
#include <vector>

#include "display/window.h"
#include "gfx/model/commands.h"
#include "gfx/vulkan/device/surface_source.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct PicturePlacement {
    PixelRectangle from;  // in the texture; empty when nothing of it can be shown
    PixelRectangle to;    // in the target
    bool bars = false;    // the picture leaves part of the target to be cleared to black
};

// The crop when it has an area, else the whole texture; a crop that reaches past the texture is
// cut to it, so that a blit never reads outside the image.
PixelRectangle shown_part(PixelRectangle crop, Extent texture);

// Nothing to blit when the shown part or the target is empty: the target is all black then.
PicturePlacement place_picture(PixelRectangle crop, Extent texture, Extent target,
                               options::Aspect aspect);

// A picture drawn above the window's size (a resolution scale above 1) is halved, 2:1 with a
// linear filter, until neither side is more than twice the target's: one linear blit of a larger
// picture would read only some of its texels and shimmer. At most six steps; each answers the
// size after it.
inline constexpr int most_halvings = 6;
std::vector<Extent> halving_steps(Extent picture, Extent target);

}  // namespace ks::gfx::vk
