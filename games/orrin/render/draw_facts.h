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

// The HUD's first element: its transform places it within 25 pixels of (45, 52), and it keeps
// within x 15 to 400 and y 10 to 110.
inline constexpr float hud_x = 45, hud_y = 52, hud_reach = 25;
inline constexpr std::array<float, 4> hud_box = {15, 400, 10, 110};  // left, right, top, bottom
// The banner across the top: its size, where its top lies, its right edge at the most, and the
// size of its texture.
inline constexpr std::array<float, 2> banner_width = {440, 520}, banner_height = {95, 130},
                                      banner_top = {15, 45};
inline constexpr float banner_max_right = 520;
inline constexpr std::array<std::uint32_t, 2> banner_texture = {2048, 256};

// A full-height quad of the native width that samples a picture of one of these sizes is a
// full-frame picture: it keeps its width, with black bars beside it.
inline constexpr std::array<std::array<std::uint32_t, 2>, 4> full_frame_textures = {
    {{1920, 1080}, {1920, 1088}, {1280, 720}, {1280, 736}}};

}  // namespace ks::orrin::render
