/*
 * Turns device facts, pipeline keys and translated stages into the plain Vulkan values that
 * pipelines are built from. At the start the device's capabilities and limits become a
 * PipelineFeatures, whose library mode is cut back where something it needs is absent. For a
 * pipeline, the stages' resource masks become two binding lists, buffers for set 0 and textures
 * with images for set 1, and those become descriptor set layouts. The fixed layout that stage
 * libraries share follows the same numbering, and a separate test tells whether a stage fits it.
 * Nothing is kept between calls.
 */
#include "gfx/vulkan/pipelines/pipeline_state.h"

#include <cstdlib>
#include <utility>

#include "base/env.h"
#include "gfx/shader/translator.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t constant_buffers = 18;
constexpr std::uint32_t storage_buffers = 16;
constexpr std::uint32_t images = 8;
// In set 0 the storage buffers of a compute stage end at 35, so 38 is free there. Images take 32
// to 39 as well, but in set 1, so the two never meet.
constexpr std::uint32_t write_watch_binding = 38;

VkDescriptorSetLayoutBinding binding(std::uint32_t number, VkDescriptorType type,
                                     VkShaderStageFlags stages) {
    return {.binding = number, .descriptorType = type, .descriptorCount = 1, .stageFlags = stages};
}

// Both callers test the unit's bit in storage_image_units first, so the entry of an unused unit is
// not read.
bool is_buffer_image(const Stage& stage, std::uint32_t image) {
    return stage.storage_image_types[image] == std::to_underlying(ImageDimension::buffer);
}

// Numbers follow the stage's base. In set 0 constant buffer i is at base + i and storage buffer i
// at base + 20 + i; in set 1 image i is at base + 32 + i. With base 40, storage buffer 3 is
// binding 63. Textures already carry their full binding number, so no base is added to them. The
// numbers have to agree with those in the shader module, or it reads other descriptors.
void add_stage(SetBindings& sets, const Stage& stage, std::uint32_t base, VkShaderStageFlags flag,
               std::uint32_t first_constant_buffer) {
    for (std::uint32_t i = first_constant_buffer; i < constant_buffers; ++i)
        if (stage.constant_buffers >> i & 1)
            sets.buffers.push_back(binding(base + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, flag));
    for (std::uint32_t i = 0; i < storage_buffers; ++i)
        if (stage.storage_buffers >> i & 1)
            sets.buffers.push_back(binding(base + 20 + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, flag));
    for (std::uint32_t i = 0; i < stage.texture_count; ++i)
        sets.textures.push_back(
            binding(stage.textures[i].binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, flag));
    // A buffer image is a texel buffer to the shader; the draw's bindings refuse it, but its
    // pipeline is made with the layout the shader declares.
    for (std::uint32_t i = 0; i < images; ++i)
        if (stage.storage_image_units >> i & 1)
            sets.textures.push_back(binding(base + 32 + i,
                                            is_buffer_image(stage, i)
                                                ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                                : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                            flag));
}

}  // namespace

bool universal_layout_fits(const VkPhysicalDeviceLimits& limits) {
    // The resources of a stage add up to 33 + 64 + 8 + 8 = 113; the last 8 are colour attachments,
    // which Vulkan counts for a fragment stage. Per-set limits are doubled because one set carries
    // the bindings of both stages. A combined image sampler counts as a sampler and as a sampled
    // image, so both limits are tested.
    constexpr std::uint32_t buffers = 33, textures = 64, storage_images = 8, colours = 8;
    return limits.maxPerStageDescriptorStorageBuffers >= buffers &&
           limits.maxPerStageDescriptorSamplers >= textures &&
           limits.maxPerStageDescriptorSampledImages >= textures &&
           limits.maxPerStageDescriptorStorageImages >= storage_images &&
           limits.maxPerStageResources >= buffers + textures + storage_images + colours &&
           limits.maxDescriptorSetStorageBuffers >= 2 * buffers &&
           limits.maxDescriptorSetSamplers >= 2 * textures &&
           limits.maxDescriptorSetSampledImages >= 2 * textures &&
           limits.maxDescriptorSetStorageImages >= 2 * storage_images &&
           limits.maxBoundDescriptorSets >= 2;
}

LibraryMode choose_library_mode(int asked, bool usable, const VkPhysicalDeviceLimits& limits) {
    if (!usable || asked <= 0)
        return LibraryMode::whole;
    // Limits that are too small lower the mode to pairs, not to whole: asked 2 with 32 storage
    // buffers a stage gives pairs. The limits do not matter to asked 1, since a pair's layout
    // holds just what its stages use.
    if (asked == 1 || !universal_layout_fits(limits))
        return LibraryMode::pairs;
    return LibraryMode::stages;
}

bool fits_universal_layout(const Stage& stage) {
    // The universal layout declares its image bindings as storage images. A buffer image needs the
    // texel buffer type at the same number, so a stage with one cannot link against it.
    for (std::uint32_t i = 0; i < images; ++i)
        if ((stage.storage_image_units >> i & 1) && is_buffer_image(stage, i))
            return false;
    for (std::uint32_t i = 0; i < stage.texture_count; ++i) {
        // A stage has two texture ranges, base to base + 31 and the same moved up by 240. Taking
        // 240 off folds the upper one onto the lower: 285 becomes 45, and 45 % 40 = 5 has a place.
        // 72 fails because 72 % 40 = 32 is where the images begin, and 325 fails because 85 lies
        // past the second stage.
        std::uint32_t binding = stage.textures[i].binding;
        if (binding >= 240)
            binding -= 240;
        if (binding > 79 || binding % 40 >= 32)
            return false;
    }
    return true;
}

// Has to give the same numbers and types as add_stage, since stages compiled with those are linked
// against this layout. The sizes are also written as constants in the header: 17 + 16 buffers in
// two stages make 66, and 32 + 32 textures with 8 images in two stages make 144. A change here
// must change them too.
SetBindings universal_bindings() {
    SetBindings sets;
    for (const std::uint32_t s : {0u, 1u}) {
        const VkShaderStageFlags flag =
            s == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        const std::uint32_t base = s * 40;
        for (std::uint32_t i = 1; i <= 17; ++i)
            sets.buffers.push_back(binding(base + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, flag));
        for (std::uint32_t i = 20; i <= 35; ++i)
            sets.buffers.push_back(binding(base + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, flag));
    }
    for (const std::uint32_t s : {0u, 1u}) {
        const VkShaderStageFlags flag =
            s == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        const std::uint32_t base = s * 40;
        for (std::uint32_t i = 0; i < 32; ++i)
            sets.textures.push_back(
                binding(base + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, flag));
        for (std::uint32_t i = 240; i < 272; ++i)
            sets.textures.push_back(
                binding(base + i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, flag));
        for (std::uint32_t i = 32; i < 40; ++i)
            sets.textures.push_back(binding(base + i, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, flag));
    }
    return sets;
}

PipelineFeatures PipelineFeatures::of(const Device& device) {
    const Capabilities& caps = device.caps();
    const VkPhysicalDeviceFeatures& core = device.features().core.features;
    const std::optional<std::string> asked = env::non_empty("KS_VK_GPL");
    // Text that does not begin with a number reads as 0, which means whole pipelines; an unset or
    // empty variable means 2.
    const int mode = asked ? static_cast<int>(std::strtol(asked->c_str(), nullptr, 10)) : 2;
    return {.dynamic_vertex_input = caps.vertex_input_dynamic,
            .dynamic_state3 = caps.dynamic_state3,
            .dynamic_alpha_to_coverage = caps.dynamic_alpha_to_coverage,
            .depth_clamp = core.depthClamp != VK_FALSE,
            .depth_bounds = core.depthBounds != VK_FALSE,
            .logic_op = core.logicOp != VK_FALSE,
            .sample_shading = core.sampleRateShading != VK_FALSE,
            .provoking_vertex = caps.provoking_vertex_last,
            .attribute_divisor = caps.attribute_divisor,
            .push_descriptors = caps.push_descriptors,
            .render_passes = caps.render_passes,
            .depth_clip_dynamic = caps.depth_clip_dynamic,
            .libraries = choose_library_mode(mode, caps.pipeline_libraries, device.limits())};
}

PipelineFeatures libraries_checked(PipelineFeatures features) {
    if (!features.dynamic_vertex_input || !features.dynamic_state3 || features.render_passes)
        features.libraries = LibraryMode::whole;
    return features;
}

// Numbers without a case, 0 among them, become ONE, which leaves the term unscaled.
VkBlendFactor blend_factor(std::uint8_t game) {
    switch (game) {
    case 1: return VK_BLEND_FACTOR_ZERO;
    case 2: return VK_BLEND_FACTOR_ONE;
    case 3: return VK_BLEND_FACTOR_SRC_COLOR;
    case 4: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case 5: return VK_BLEND_FACTOR_SRC_ALPHA;
    case 6: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case 7: return VK_BLEND_FACTOR_DST_ALPHA;
    case 8: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case 9: return VK_BLEND_FACTOR_DST_COLOR;
    case 10: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case 11: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case 16: return VK_BLEND_FACTOR_SRC1_COLOR;
    case 17: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case 18: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case 19: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    case 97: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case 98: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case 99: return VK_BLEND_FACTOR_CONSTANT_ALPHA;
    case 100: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA;
    default: return VK_BLEND_FACTOR_ONE;
    }
}

// 1 and any number without a case mean ADD.
VkBlendOp blend_operation(std::uint8_t game) {
    switch (game) {
    case 2: return VK_BLEND_OP_SUBTRACT;
    case 3: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case 4: return VK_BLEND_OP_MIN;
    case 5: return VK_BLEND_OP_MAX;
    default: return VK_BLEND_OP_ADD;
    }
}

// Dynamic rendering names depth and stencil separately, and the half a format lacks must stay
// undefined. D24_UNORM_S8_UINT comes back in both fields and S8_UINT as stencil alone; a format
// without a case, 0 included, gives neither.
DepthAttachmentFormats depth_attachment_formats(std::uint32_t format) {
    const auto vk_format = static_cast<VkFormat>(format);
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT: return {vk_format, VK_FORMAT_UNDEFINED};
    case VK_FORMAT_S8_UINT: return {VK_FORMAT_UNDEFINED, vk_format};
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return {vk_format, vk_format};
    default: return {};
    }
}

// Vulkan ignores the create info's value for a state listed here and expects the command buffer to
// set it before the draw. A state added here therefore needs a matching call at the draw, and a
// state taken out needs its value baked from the key.
std::vector<VkDynamicState> dynamic_states(const PipelineFeatures& features) {
    std::vector<VkDynamicState> states = {
        VK_DYNAMIC_STATE_VIEWPORT,
        VK_DYNAMIC_STATE_SCISSOR,
        VK_DYNAMIC_STATE_LINE_WIDTH,
        VK_DYNAMIC_STATE_DEPTH_BIAS,
        VK_DYNAMIC_STATE_BLEND_CONSTANTS,
        VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK,
        VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
        VK_DYNAMIC_STATE_STENCIL_REFERENCE,
        VK_DYNAMIC_STATE_CULL_MODE,
        VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY,
        VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,
        VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
        VK_DYNAMIC_STATE_STENCIL_OP,
        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
        VK_DYNAMIC_STATE_PRIMITIVE_RESTART_ENABLE,
        VK_DYNAMIC_STATE_RASTERIZER_DISCARD_ENABLE,
    };
    if (features.dynamic_vertex_input)
        states.push_back(VK_DYNAMIC_STATE_VERTEX_INPUT_EXT);
    if (features.dynamic_state3) {
        states.insert(
            states.end(),
            {VK_DYNAMIC_STATE_COLOR_BLEND_ENABLE_EXT, VK_DYNAMIC_STATE_COLOR_BLEND_EQUATION_EXT,
             VK_DYNAMIC_STATE_COLOR_WRITE_MASK_EXT, VK_DYNAMIC_STATE_POLYGON_MODE_EXT});
        // Has a flag of its own: without it alpha to coverage keeps the value baked from the key,
        // even where the other extended states are dynamic.
        if (features.dynamic_alpha_to_coverage)
            states.push_back(VK_DYNAMIC_STATE_ALPHA_TO_COVERAGE_ENABLE_EXT);
        states.push_back(VK_DYNAMIC_STATE_SAMPLE_MASK_EXT);
        if (features.depth_clamp)
            states.push_back(VK_DYNAMIC_STATE_DEPTH_CLAMP_ENABLE_EXT);
    }
    if (features.depth_clip_dynamic)
        states.push_back(VK_DYNAMIC_STATE_DEPTH_CLIP_NEGATIVE_ONE_TO_ONE_EXT);
    if (features.depth_bounds)
        states.insert(states.end(),
                      {VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_BOUNDS});
    return states;
}

SetBindings graphics_bindings(const Stage& vertex, const Stage* fragment) {
    SetBindings sets;
    add_stage(sets, vertex, 0, VK_SHADER_STAGE_VERTEX_BIT, 1);
    if (fragment)
        add_stage(sets, *fragment, 40, VK_SHADER_STAGE_FRAGMENT_BIT, 1);
    return sets;
}

SetBindings tessellation_bindings(const Stage& vertex, const Stage& control,
                                  const Stage& evaluation, const Stage* fragment) {
    SetBindings sets = graphics_bindings(vertex, fragment);
    // The bases are the program slots 3 and 4 times the 40 numbers of a stage, so their buffers
    // and images stay clear of the vertex and fragment ranges.
    add_stage(sets, control, 120, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, 1);
    add_stage(sets, evaluation, 160, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, 1);
    return sets;
}

SetBindings compute_bindings(const Stage& compute) {
    SetBindings sets;
    // Compute counts from constant buffer 0, where the graphics stages begin at 1.
    add_stage(sets, compute, 0, VK_SHADER_STAGE_COMPUTE_BIT, 0);
    // The extra buffer is declared just for stages that write storage, so a dispatch has to supply
    // it in exactly those cases.
    if (compute.written_storage != 0)
        sets.buffers.push_back(binding(write_watch_binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                       VK_SHADER_STAGE_COMPUTE_BIT));
    return sets;
}

// The index in the result is the set number, and the caller owns both layouts. Only set 0 may take
// the push flag, as Vulkan allows one push-descriptor set in a pipeline layout. An empty list
// still makes a layout, so set 1 exists for a pipeline without textures too.
std::array<VkDescriptorSetLayout, 2> make_set_layouts(const Device& device, const SetBindings& sets,
                                                      bool pushed_buffers, const char* call) {
    const VkDescriptorSetLayoutCreateInfo buffers{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .flags = pushed_buffers ? VkDescriptorSetLayoutCreateFlags(
                                      VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR)
                                : 0,
        .bindingCount = static_cast<std::uint32_t>(sets.buffers.size()),
        .pBindings = sets.buffers.data()};
    const VkDescriptorSetLayoutCreateInfo textures{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = static_cast<std::uint32_t>(sets.textures.size()),
        .pBindings = sets.textures.data()};
    std::array<VkDescriptorSetLayout, 2> layouts{};
    check(
        device.calls().vkCreateDescriptorSetLayout(device.handle(), &buffers, nullptr, &layouts[0]),
        call);
    check(device.calls().vkCreateDescriptorSetLayout(device.handle(), &textures, nullptr,
                                                     &layouts[1]),
          call);
    return layouts;
}

}  // namespace ks::gfx::vk
