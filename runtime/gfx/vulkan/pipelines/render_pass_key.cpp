/*
 * Reduces a render pass key to one canonical form, hashes it and expands it into the attachments,
 * references and dependencies of a single-subpass render pass. A pipeline's key goes through
 * render_pass_key, which leaves the load and layout flags clear. Every key should pass through
 * normalised() before it is compared or planned: equality is a raw byte comparison, and
 * plan_render_pass uses the count and sample number as they are. The functions keep no state, so
 * the same key gives the same plan.
 */
#include "gfx/vulkan/pipelines/render_pass_key.h"

#include <algorithm>

#include "base/bytes.h"
#include "base/fnv.h"

namespace ks::gfx::vk {
namespace {

// X8_D24 and the plain D16 and D32 formats count here but not in has_stencil, so their stencil
// contents are neither loaded nor stored.
bool has_depth(std::uint32_t format) {
    return format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_X8_D24_UNORM_PACK32 ||
           format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// S8_UINT has stencil without depth, which is why the two aspects are asked about separately.
bool has_stencil(std::uint32_t format) {
    return format == VK_FORMAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

}  // namespace

// Works on its own copy, and running it twice gives the same key as running it once.
RenderPassKey normalised(RenderPassKey key) {
    // The format and reference arrays have eight slots, so this bound keeps the loop in
    // plan_render_pass inside them.
    key.colour_count = std::min<std::uint8_t>(key.colour_count, 8);
    // Vulkan has no sample count of zero, so an unset count becomes one sample.
    key.samples = std::max<std::uint8_t>(key.samples, 1);
    // The padding takes part in the comparison and the hash, so stray bytes here would split equal
    // keys.
    std::ranges::fill(key.zero, 0);
    // With a count of 2 and formats {37, 0, 44}, slot 2 is cleared for lying past the count and
    // slot 1 loses its layout flag for having no format. The count itself stays 2.
    for (std::size_t j = 0; j < 8; ++j) {
        if (j >= key.colour_count || key.colour_formats[j] == 0) {
            key.colour_formats[j] = 0;
            key.colour_general[j] = 0;
        }
    }
    if (key.depth_format == 0)
        key.depth_general = 0;
    return key;
}

// Load operations and layouts play no part in Vulkan's render pass compatibility, so a pipeline
// made with this key also fits passes whose flags are set.
RenderPassKey render_pass_key(const PipeKey& key) {
    RenderPassKey pass{.depth_format = key.depth_format,
                       .colour_count = key.colour_targets,
                       .samples = key.samples};
    std::ranges::copy(key.colour_formats, pass.colour_formats.begin());
    return normalised(pass);
}

// Normalises again, so the hash is the same whether or not the caller did. The equality operator
// does not, so stored keys still need normalising.
std::uint64_t render_pass_key_hash(const RenderPassKey& key) {
    return fnv1a(record_bytes(normalised(key)));
}

RenderPassPlan plan_render_pass(const RenderPassKey& key) {
    RenderPassPlan plan;
    // Vulkan's sample count bits have the value of the count itself, so 4 samples is the bit 4 and
    // a cast is enough.
    const auto samples = static_cast<VkSampleCountFlagBits>(key.samples);
    bool colour = false;
    plan.colour_count = key.colour_count;
    for (std::uint32_t j = 0; j < key.colour_count; ++j) {
        // An empty slot keeps its place, because a fragment output's location is the index into
        // the references. Formats {A, 0, B} give references 0, unused, 1 and two attachments.
        if (key.colour_formats[j] == 0) {
            plan.colours[j] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
            continue;
        }
        const VkImageLayout layout = key.colour_general[j]
                                         ? VK_IMAGE_LAYOUT_GENERAL
                                         : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        colour = true;
        // The index is read before the push, so it is that of the attachment added next.
        plan.colours[j] = {std::uint32_t(plan.attachments.size()), layout};
        // Initial, subpass and final layout are the same, so the pass makes no layout transition
        // and the image must already be in that layout when it begins.
        plan.attachments.push_back({.format = static_cast<VkFormat>(key.colour_formats[j]),
                                    .samples = samples,
                                    .loadOp = key.colour_not_loaded
                                                  ? VK_ATTACHMENT_LOAD_OP_DONT_CARE
                                                  : VK_ATTACHMENT_LOAD_OP_LOAD,
                                    .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                                    .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                    .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                                    .initialLayout = layout,
                                    .finalLayout = layout});
    }
    const bool depth = key.depth_format != 0;
    if (depth) {
        const VkImageLayout layout = key.depth_general
                                         ? VK_IMAGE_LAYOUT_GENERAL
                                         : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        const auto ops = [](bool kept) {
            return std::pair{
                kept ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                kept ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE};
        };
        // An aspect the format lacks gets "don't care" operations: D32_SFLOAT loads and stores
        // depth alone, D24_UNORM_S8_UINT both.
        const auto [load, store] = ops(has_depth(key.depth_format));
        const auto [stencil_load, stencil_store] = ops(has_stencil(key.depth_format));
        plan.depth = {std::uint32_t(plan.attachments.size()), layout};
        plan.attachments.push_back({.format = static_cast<VkFormat>(key.depth_format),
                                    .samples = samples,
                                    .loadOp = load,
                                    .storeOp = store,
                                    .stencilLoadOp = stencil_load,
                                    .stencilStoreOp = stencil_store,
                                    .initialLayout = layout,
                                    .finalLayout = layout});
    }
    VkPipelineStageFlags stages = 0;
    VkAccessFlags access = 0;
    if (colour) {
        stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        access |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    }
    if (depth) {
        // Depth and stencil may be tested before or after the fragment shader, so both stages are
        // named.
        stages |=
            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
        access |= VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    }
    // With or without an attachment in the general layout (one that the pass's draws sample): the
    // same dependencies, so that the passes are compatible with the same pipelines.
    if (colour || depth) {
        stages |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        access |= VK_ACCESS_SHADER_READ_BIT;
    }
    if (!plan.attachments.empty() && stages != 0) {
        // The first dependency orders earlier work before the pass and the second orders the pass
        // before later work, with the same stages and accesses on both sides. A pass without
        // attachments gets neither.
        plan.dependencies.push_back({.srcSubpass = VK_SUBPASS_EXTERNAL,
                                     .dstSubpass = 0,
                                     .srcStageMask = stages,
                                     .dstStageMask = stages,
                                     .srcAccessMask = access,
                                     .dstAccessMask = access});
        plan.dependencies.push_back({.srcSubpass = 0,
                                     .dstSubpass = VK_SUBPASS_EXTERNAL,
                                     .srcStageMask = stages,
                                     .dstStageMask = stages,
                                     .srcAccessMask = access,
                                     .dstAccessMask = access});
    }
    return plan;
}

}  // namespace ks::gfx::vk
