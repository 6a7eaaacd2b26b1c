// What the renderer's draw rules know of the sample game's drawing, so that the same rules run on
// it as on the game: the name its program goes by, its HUD, its banner and its full-frame
// pictures. Data only; the renderer's code reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ks::afterglow::render {

// The name in the program's meta data.
inline constexpr std::string_view program_name = "Afterglow";

// The score, the HUD's first element: its transform places it at its caption, (128, 64), and its
// caption and figure keep within x 16 to 300 and y 30 to 140.
inline constexpr float hud_x = 128, hud_y = 64, hud_reach = 8;
inline constexpr std::array<float, 4> hud_box = {16, 300, 30, 140};  // left, right, top, bottom
// The game has no banner: none of its textures is of this size.
inline constexpr std::array<float, 2> banner_width = {440, 520}, banner_height = {95, 130},
                                      banner_top = {15, 45};
inline constexpr float banner_max_right = 520;
inline constexpr std::array<std::uint32_t, 2> banner_texture = {1024, 128};

// The pause picture, a full-frame picture of the native size.
inline constexpr std::array<std::array<std::uint32_t, 2>, 1> full_frame_textures = {{{1280, 720}}};

// No full-screen effect of a smaller target.
inline constexpr std::array<std::uint32_t, 0> widened_vertex_programs = {};
inline constexpr std::uint32_t widened_when_affine = 0;
inline constexpr float widened_height = 460;

// The tone map that puts the scene onto the screen (tone.shader), and no bloom; hashes of their
// code from the classifier's start.
inline constexpr std::uint64_t known_shader_basis = 0xCBF29CE484222324;
inline constexpr std::array<std::uint64_t, 1> tone_map_programs = {0xBBD25EA2A2C39764};
inline constexpr std::array<std::uint64_t, 0> bloom_downsample_programs = {};

}  // namespace ks::afterglow::render
