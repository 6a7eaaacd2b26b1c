// What the renderer's draw rules know of this game's drawing for a screen wider than 16:9. Data
// only; the renderer's code reads it.
#pragma once

#include <array>
#include <cstdint>

namespace ks::orrin::render {

// Full-screen effects drawn as triangle strips into a target no taller than 460 lines, whose
// viewport is widened by the wide-screen factor (hashes of their vertex code).
inline constexpr std::array<std::uint32_t, 2> widened_vertex_programs = {0xad7d2a1f, 0x044ea2e3};
// The same program draws both such an effect and other things: the effect is the draw whose
// uniform binding 0 ends in an affine transform's last row.
inline constexpr std::uint32_t widened_when_affine = 0x9f4eba97;
inline constexpr float widened_height = 460;

}  // namespace ks::orrin::render
