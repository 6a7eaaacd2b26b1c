// The HDR pass: one triangle over the swapchain image that reads the picture composed in 8-bit
// values, brings back the scene's highlights where the picture still matches the scene texture,
// linearises it, scales the game's white to its brightness and writes PQ-encoded BT.2020 (HDR10)
// or linear scRGB.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/present/hdr.h"

namespace ks::gfx::vk {

// The stages' GLSL.
extern const char* const hdr_vertex_glsl;
extern const char* const hdr_fragment_glsl;

class HdrPass {
public:
    static constexpr int sets = 8;

    // Takes the modules, made from the texts above; either null leaves the pass unusable.
    HdrPass(const Device& device, VkShaderModule vertex, VkShaderModule fragment);
    ~HdrPass();

    HdrPass(const HdrPass&) = delete;
    HdrPass& operator=(const HdrPass&) = delete;

    // Makes the pipeline for the target format when it has none for it; false when it cannot be
    // made (the refusal is printed) or passes use render-pass objects.
    bool ready(VkFormat target_format);

    // From `picture` (8-bit, in the transfer-destination layout, made with a mutable format) and
    // the scene texture's view (or none) into `target`, which ends in `final_layout`.
    void record(VkCommandBuffer cmd, Image& picture, VkImageView scene, VkImage target,
                VkImageView target_view, Extent extent, const HdrConstants& constants,
                VkImageLayout final_layout);

private:
    const Device& device_;
    const DeviceCalls& vk_;
    VkShaderModule vertex_ = VK_NULL_HANDLE, fragment_ = VK_NULL_HANDLE;
    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, sets> sets_{};
    int next_set_ = 0;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkFormat pipeline_format_ = VK_FORMAT_UNDEFINED;
};

}  // namespace ks::gfx::vk
