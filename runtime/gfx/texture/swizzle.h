// Copies one level between block-linear memory, of the surface's padded size, and a buffer of its
// tight size, in which slices and rows follow each other without padding.
#pragma once

#include <cstdint>

#include "gfx/texture/layout.h"

namespace ks::texture {

void tex_level_unswizzle(const Surface& surface, const std::uint8_t* block_linear,
                         std::uint8_t* tight);

// Leaves the padding of the block-linear memory as it is.
void tex_level_swizzle(const Surface& surface, const std::uint8_t* tight,
                       std::uint8_t* block_linear);

}  // namespace ks::texture
