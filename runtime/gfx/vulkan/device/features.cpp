/*
 * Builds the pNext list that Vulkan walks, from the four core structures and the optional ones
 * whose bits are set.
 */
#include "gfx/vulkan/device/features.h"

namespace ks::gfx::vk {

void FeatureChain::link(std::uint32_t chained) {
    // Holds the address of the pNext to fill next. Each add stores its structure there and moves
    // on to that structure's own pNext, and the last one gets null. With vertex_input_dynamic and
    // device_fault set, the list runs core, v11, v12, v13, vertex_input, fault.
    void** next = &v13.pNext;
    core.pNext = &v11;
    v11.pNext = &v12;
    v12.pNext = &v13;
    auto add = [&](Chained bit, auto& structure) {
        if (!(chained & static_cast<std::uint32_t>(bit)))
            return;
        *next = &structure;
        next = &structure.pNext;
    };
    add(Chained::portability_subset, portability);
    add(Chained::vertex_input_dynamic, vertex_input);
    add(Chained::custom_border_colour, border_colour);
    add(Chained::provoking_vertex, provoking_vertex);
    add(Chained::index_uint8, index_uint8);
    add(Chained::list_restart, list_restart);
    add(Chained::attribute_divisor, attribute_divisor);
    add(Chained::dynamic_state3, dynamic_state3);
    add(Chained::graphics_pipeline_library, pipeline_library);
    add(Chained::device_fault, fault);
    add(Chained::cooperative_matrix, cooperative_matrix);
    add(Chained::shader_float8, shader_float8);
    add(Chained::compute_derivatives, compute_derivatives);
    add(Chained::depth_clip_control, depth_clip_control);
    *next = nullptr;
}

}  // namespace ks::gfx::vk
