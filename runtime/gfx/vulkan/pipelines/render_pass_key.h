// The key of a render pass, for devices that draw with render-pass objects: the targets' formats
// and samples and how their layouts are kept. 52 bytes compared and hashed raw, so a key is
// normalised first: two keys that differ only where no attachment is get the same render pass.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/pipelines/pipe_key.h"

namespace ks::gfx::vk {

struct RenderPassKey {
    std::array<std::uint32_t, 8> colour_formats{};  // 0: no attachment in that slot
    std::uint32_t depth_format = 0;                 // 0: none
    std::array<std::uint8_t, 8> colour_general{};   // the attachment stays in GENERAL
    std::uint8_t depth_general = 0;
    std::uint8_t colour_count = 0;
    std::uint8_t samples = 1;
    std::uint8_t colour_not_loaded = 0;  // the colour contents are not loaded
    std::uint8_t zero[4] = {};

    bool operator==(const RenderPassKey& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};
static_assert(sizeof(RenderPassKey) == 52 && offsetof(RenderPassKey, colour_general) == 36 &&
              offsetof(RenderPassKey, colour_count) == 45);

RenderPassKey normalised(RenderPassKey key);

// What a pipeline needs: compatibility only, so every layout flag is clear.
RenderPassKey render_pass_key(const PipeKey& key);

std::uint64_t render_pass_key_hash(const RenderPassKey& key);  // of the normalised key

// The render pass as the create call takes it, from a normalised key.
struct RenderPassPlan {
    std::vector<VkAttachmentDescription> attachments;
    std::array<VkAttachmentReference, 8> colours{};
    std::uint32_t colour_count = 0;
    VkAttachmentReference depth{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_UNDEFINED};
    std::vector<VkSubpassDependency> dependencies;
};

RenderPassPlan plan_render_pass(const RenderPassKey& key);

}  // namespace ks::gfx::vk
