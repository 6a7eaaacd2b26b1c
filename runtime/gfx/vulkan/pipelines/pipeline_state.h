// What a pipeline takes from its key and its stages, as plain values: the game's blend numbers in
// Vulkan's terms, the depth and stencil formats of dynamic rendering, the descriptor bindings the
// stages use, and the states left dynamic. Filled once from the device, or by tests directly.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/shader/translator.h"
#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

class Device;

// How graphics pipelines are made where the device allows pipeline libraries: linked from a
// library per stage (all sharing one universal descriptor layout), from a library per stage pair,
// or whole from their key.
enum class LibraryMode : std::uint8_t { whole = 0, pairs = 1, stages = 2 };

// The universal layout: per stage 33 storage buffers, 64 textures and 8 storage images, in two
// stages. Some drivers allow fewer a stage; they link pair libraries instead.
bool universal_layout_fits(const VkPhysicalDeviceLimits& limits);

// `asked` is KS_VK_GPL (2 when unset: 0 whole, 1 pairs, 2 and above stages); `usable` whether the
// device has pipeline libraries with everything they need.
LibraryMode choose_library_mode(int asked, bool usable, const VkPhysicalDeviceLimits& limits);

// Whether every texture binding of the stage has its place in the universal layout.
bool fits_universal_layout(const Stage& stage);

// The device facts that pipeline making reads, fixed at the device's start.
struct PipelineFeatures {
    bool dynamic_vertex_input = false;
    bool dynamic_state3 = false;  // blend enable, equation, write mask, polygon mode, sample mask
    bool dynamic_alpha_to_coverage = false;
    bool depth_clamp = false;
    bool depth_bounds = false;
    bool logic_op = false;
    bool sample_shading = false;
    bool provoking_vertex = false;
    bool attribute_divisor = false;
    bool push_descriptors = false;
    bool render_passes = false;       // render-pass objects in place of dynamic rendering
    bool depth_clip_dynamic = false;  // the draw sets the depth mode of -1 to 1
    LibraryMode libraries = LibraryMode::whole;

    static PipelineFeatures of(const Device& device);
};

// Libraries need dynamic vertex input, extended dynamic state 3 and dynamic rendering: without any
// of them the features say whole pipelines.
PipelineFeatures libraries_checked(PipelineFeatures features);

VkBlendFactor blend_factor(std::uint8_t game);
VkBlendOp blend_operation(std::uint8_t game);

struct DepthAttachmentFormats {
    VkFormat depth = VK_FORMAT_UNDEFINED;
    VkFormat stencil = VK_FORMAT_UNDEFINED;
};
DepthAttachmentFormats depth_attachment_formats(std::uint32_t format);

std::vector<VkDynamicState> dynamic_states(const PipelineFeatures& features);

struct SetBindings {
    std::vector<VkDescriptorSetLayoutBinding> buffers;   // set 0
    std::vector<VkDescriptorSetLayoutBinding> textures;  // set 1: textures and images
};

// Vertex, then fragment when there is one. Constant buffer 0 is never bound to a graphics stage.
SetBindings graphics_bindings(const Stage& vertex, const Stage* fragment);
// With the tessellation stages, in their program slots (3 control, 4 evaluation).
SetBindings tessellation_bindings(const Stage& vertex, const Stage& control,
                                  const Stage& evaluation, const Stage* fragment);
SetBindings compute_bindings(const Stage& compute);

class Device;
// The layouts of set 0 (a push-descriptor set when `pushed_buffers`) and set 1, for these bindings;
// `call` is the failure text of their creation.
std::array<VkDescriptorSetLayout, 2> make_set_layouts(const Device& device, const SetBindings& sets,
                                                      bool pushed_buffers, const char* call);
// Every binding a vertex and a fragment stage may have, in one layout that any two stages share.
SetBindings universal_bindings();
inline constexpr std::uint32_t universal_buffer_bindings = 66;
inline constexpr std::uint32_t universal_texture_bindings = 144;

// The push constants of every graphics pipeline: the alpha test, what the draw adds, and the
// storage shifts of the vertex and the fragment stage. Those of a compute pipeline: its shifts.
inline constexpr std::uint32_t graphics_push_bytes =
    mx_storage_shift_offset(nvn_shader_stage::fragment) + mx_storage_shift_bytes;
inline constexpr std::uint32_t compute_push_bytes =
    mx_storage_shift_offset(nvn_shader_stage::compute) + mx_storage_shift_bytes;

}  // namespace ks::gfx::vk
