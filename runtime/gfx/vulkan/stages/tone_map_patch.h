// The game's tone-map programs, drawn for an HDR window: their translated text is changed so that
// the picture may go above white. The tone map's curve is followed past its shoulder up to the
// peak the present path publishes, from the brightest value the program maps. Plain text in, text
// out.
#pragma once

#include <cstdint>
#include <string>

namespace ks::gfx::vk {

// The published tone-map value: bits 3-15 the peak multiplier's integer part, bits 0-2 its eighths,
// bit 30 the sRGB output curve.
inline constexpr std::uint32_t tone_map_srgb = 1u << 30;

// The text with the HDR output, or false (the text unchanged) when it does not have the pieces of
// the tone map that the change needs.
bool patch_tone_map(std::string& glsl, std::uint32_t tone_map);

}  // namespace ks::gfx::vk
