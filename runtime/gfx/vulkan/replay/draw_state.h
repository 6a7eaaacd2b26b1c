// The replay's draw state: what the game's state commands set, for the passes, clears, draws and
// dispatches that follow. The replay alone writes it; the other modules get a const view.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/model/commands.h"

namespace ks::gfx::vk {

inline constexpr unsigned colour_target_count = 8;
inline constexpr unsigned stage_count = 6;

struct DrawState {
    const nvn_texture_pool* texture_pool = nullptr;
    const nvn_sampler_pool* sampler_pool = nullptr;
    std::array<nvn_program*, stage_count> programs{};
    std::array<std::array<BufferRange, uniform_buffer_count>, stage_count> uniform_buffers{};
    std::array<std::array<BufferRange, storage_buffer_count>, stage_count> storage_buffers{};
    std::array<std::array<nvn_texture_handle, texture_unit_count>, stage_count> textures{};
    std::array<std::array<nvn_texture_handle, image_unit_count>, stage_count> images{};
    std::array<BufferRange, vertex_stream_count> vertex_buffers{};
    std::array<VertexAttribState, vertex_attribute_count> attributes{};
    std::uint32_t attribute_count = 0;
    std::array<VertexStreamState, vertex_stream_count> streams{};
    std::uint64_t vertex_state_serial = 0;  // counted up when the attributes or streams change
    std::int32_t patch_size = 3;
    // What a patch is tessellated with when the program has no control stage.
    std::array<float, 4> outer_levels{1, 1, 1, 1};
    std::array<float, 2> inner_levels{1, 1};

    std::array<BlendState, colour_target_count> blends{};
    ColorState colour{};
    ChannelMaskState channel_masks{};
    MultisampleState multisample{};
    PolygonState polygon{};
    DepthStencilState depth_stencil{};

    Viewport viewport{};
    bool viewport_changed = false;
    PixelRectangle scissor{};
    bool scissor_set = false;
    DepthRange depth_range{0, 1};

    // A missing entry below the count is a hole.
    std::array<ViewedTexture, colour_target_count> colours{};
    std::uint32_t colour_count = 0;
    ViewedTexture depth{};
    bool targets_bound = false;

    std::array<std::uint32_t, 2> stencil_reference{}, stencil_value_mask{0xFF, 0xFF},
        stencil_write_mask{0xFF, 0xFF};
    std::array<float, 4> blend_colour{};
    float alpha_reference = 0, point_size = 1, line_width = 1;
    float polygon_offset_factor = 0, polygon_offset_units = 0, polygon_offset_clamp = 0;
    std::uint32_t sample_mask = ~0u;
    bool rasterizer_discard = false, depth_clamp = false, primitive_restart = false;
    std::uint32_t restart_index = ~0u;  // the game's; a Vulkan draw restarts only at all ones
    bool depth_bounds = false;
    float depth_bounds_min = 0, depth_bounds_max = 1;
    bool render_disabled = false;

    // Read and cleared by the next draw: the fixed-function dynamic state, and blending, colour
    // and multisampling.
    bool fixed_dirty = true;
    bool blend_dirty = true;
};

}  // namespace ks::gfx::vk
