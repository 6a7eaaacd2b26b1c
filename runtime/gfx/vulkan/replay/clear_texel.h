// A clear colour as the bytes of one texel, for the clears of a part of a texture that the CPU
// makes: the formats of one to four components of plain types (8, 16 and 32 bits each).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gfx/model/texture.h"

namespace ks::gfx::vk {

struct ClearTexel {
    std::vector<std::uint8_t> bytes;  // one texel
    std::uint32_t channel_bytes = 0;  // each channel's share of it
};

// None for a format of another kind.
std::optional<ClearTexel> clear_texel(std::uint32_t nvn_format, ColorKind kind,
                                      const ColorBits& colour);

// Writes the channels of `mask` of the texel over every texel of `texels`.
void apply_clear(std::vector<std::uint8_t>& texels, const ClearTexel& texel, std::uint32_t mask);

}  // namespace ks::gfx::vk
