// What the renderer's draw rules know of one game's drawing: the programs they treat apart and the
// values they compare with. Data only; each game supplies its own, and the rules that read it are
// the same for all.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "gfx/vulkan/stages/desc/stage_desc.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

// A box of the game's native screen, in pixels: the bounds that a draw's extents must keep.
struct ScreenBox {
    float left_min, right_max, top_min, bottom_max;
};

struct TextureSize {
    std::uint32_t width, height;
};

// What the wide-screen rules know of the game's layout: the uniform bindings that carry its
// projections, its HUD's first element and its banner, and the sizes of its full-frame pictures.
struct WideProfile {
    float native_width = 1280, native_height = 720;
    // A full-screen orthographic quad's projection (vertex stream of RGB32F positions).
    std::uint32_t full_screen_binding = 8;
    // A 2D quad's 4 x 4 matrix (in floats 16 to 31).
    std::uint32_t quad_binding = 4;
    // A 3D effect's projection (with an inverse view) and its view.
    std::uint32_t projection_binding = 1, view_binding = 2;
    // A 2D layer's projection and its element's transform.
    std::uint32_t layer_binding = 12, transform_binding = 13;
    // The HUD's first element: its transform's place, within `hud_reach` pixels, and its box.
    float hud_x = 0, hud_y = 0, hud_reach = 0;
    ScreenBox hud_box{};
    // The banner across the top, which the HUD's placement follows while it is up.
    float banner_min_width = 0, banner_max_width = 0;
    float banner_min_height = 0, banner_max_height = 0;
    float banner_min_top = 0, banner_max_top = 0, banner_max_right = 0;
    TextureSize banner_texture{};
    // A full-height quad that samples one of these is a full-frame picture: side bars, not a
    // stretch.
    std::span<const TextureSize> full_frame_textures;
};

struct RenderProfile {
    // Triangle strips of these vertex programs (the hash of their code, `program_code_hash`) into
    // a viewport at most `widened_height` tall are full-screen effects of a smaller target: with a
    // wide-screen factor their viewport is widened about its centre by it.
    std::span<const std::uint32_t> widened_programs;
    // This one only when its uniform binding 0 holds the last row of an affine transform: floats
    // 44 to 46 are 0 and float 47 is 1.
    std::uint32_t widened_when_affine = 0;
    float widened_height = 460;
    WideProfile wide;
    // The fragment programs the renderer treats apart.
    KnownShaders known_shaders;
    // How long a fight stays near after its last frame.
    std::int64_t fight_near_frames = 600;
};

// The profiles of the games the host knows: this game's, and the sample game's. The game is told
// by the name in its program's meta data; any other name is this game.
const RenderProfile& orrin_profile();
const RenderProfile& afterglow_profile();
const RenderProfile& profile_of_game(std::string_view name);

// The value the draw rules compare the HUD's area with: `screen` is 0 and 16:9 is 1, whatever
// order the options list them in.
int hud_area_value(options::HudArea area);

}  // namespace ks::gfx::vk
