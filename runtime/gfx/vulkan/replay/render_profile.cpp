/*
 * Builds each game's render profile from that game's constants and picks one by program name.
 * Width and height pairs become TextureSize arrays at compile time, a macro maps the constants
 * onto the profile's fields, and each accessor keeps its result in a local static. Fields the
 * macro doesn't set, such as the binding numbers and the native size, keep the header's defaults.
 */
#include "gfx/vulkan/replay/render_profile.h"

#include <array>

#include "games/afterglow/render/draw_facts.h"
#include "games/orrin/render/draw_facts.h"
#include "games/orrin/render/shader_facts.h"

namespace ks::gfx::vk {
namespace {

// The profile's span views TextureSize elements, so it can't point at the raw pairs directly.
// Index 0 is the width and index 1 the height: {1920, 1080} becomes width 1920, height 1080.
template <std::size_t n>
constexpr std::array<TextureSize, n> sizes_of(
    const std::array<std::array<std::uint32_t, 2>, n>& facts) {
    std::array<TextureSize, n> sizes{};
    for (std::size_t i = 0; i < n; ++i)
        sizes[i] = {facts[i][0], facts[i][1]};
    return sizes;
}

// These arrays stay at namespace scope because a profile holds only a span over them; a temporary
// would leave that span dangling.
constexpr auto orrin_full_frames = sizes_of(orrin::render::full_frame_textures);
constexpr auto afterglow_full_frames = sizes_of(afterglow::render::full_frame_textures);

}  // namespace

// Every value other than `screen` gives 1, so an enumerator added later would count as 16:9 here.
int hud_area_value(options::HudArea area) { return area == options::HudArea::screen ? 0 : 1; }

// The profile that one game's header of facts makes.
#define KS_PROFILE_OF(facts, full_frames)                                                \
    RenderProfile {                                                                      \
        .widened_programs = facts::widened_vertex_programs,                              \
        .widened_when_affine = facts::widened_when_affine,                               \
        .widened_height = facts::widened_height,                                         \
        .wide = {.hud_x = facts::hud_x,                                                  \
                 .hud_y = facts::hud_y,                                                  \
                 .hud_reach = facts::hud_reach,                                          \
                 .hud_box = {facts::hud_box[0], facts::hud_box[1], facts::hud_box[2],    \
                             facts::hud_box[3]},                                         \
                 .banner_min_width = facts::banner_width[0],                             \
                 .banner_max_width = facts::banner_width[1],                             \
                 .banner_min_height = facts::banner_height[0],                           \
                 .banner_max_height = facts::banner_height[1],                           \
                 .banner_min_top = facts::banner_top[0],                                 \
                 .banner_max_top = facts::banner_top[1],                                 \
                 .banner_max_right = facts::banner_max_right,                            \
                 .banner_texture = {facts::banner_texture[0], facts::banner_texture[1]}, \
                 .full_frame_textures = full_frames},                                    \
        .known_shaders = {.basis = facts::known_shader_basis,                            \
                          .tone_map = facts::tone_map_programs,                          \
                          .bloom_downsample = facts::bloom_downsample_programs},         \
    }

const RenderProfile& orrin_profile() {
    // Built on the first call and kept until exit, so callers may hold the reference.
    static const RenderProfile profile = KS_PROFILE_OF(orrin::render, orrin_full_frames);
    return profile;
}

const RenderProfile& afterglow_profile() {
    static const RenderProfile profile = KS_PROFILE_OF(afterglow::render, afterglow_full_frames);
    return profile;
}

#undef KS_PROFILE_OF

const RenderProfile& profile_of_game(std::string_view name) {
    // The match is exact and case-sensitive, and an empty name falls through to the second
    // profile. Only the chosen profile gets built.
    return name == afterglow::render::program_name ? afterglow_profile() : orrin_profile();
}

}  // namespace ks::gfx::vk
