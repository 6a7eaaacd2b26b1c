// The HDR pass: one triangle over the swapchain image that reads the picture composed in 8-bit
// values, brings back the scene's highlights where the picture still matches the scene texture,
// linearises it, scales the game's white to its brightness and writes PQ-encoded BT.2020 (HDR10)
// or linear scRGB.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

    // Makes the pipeline for the target format when it has none for it (with render-pass
    // objects, its render pass too); false when it cannot be made (the refusal is printed).
    bool ready(VkFormat target_format);

    // From `picture` (8-bit, in the transfer-destination layout, made with a mutable format) and
    // the scene texture's view (or none) into `target`, which ends in `final_layout`.
    void record(VkCommandBuffer cmd, Image& picture, VkImageView scene, VkImage target,
                VkImageView target_view, Extent extent, const HdrConstants& constants,
                VkImageLayout final_layout);

    // With render-pass objects a framebuffer is kept for each target view; they go with the
    // swapchain's images, once the GPU is done with them.
    void forget_targets();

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
    VkRenderPass render_pass_ = VK_NULL_HANDLE;  // of the pipeline's format
    struct Framebuffer {
        VkImageView view;
        Extent extent;
        VkFramebuffer framebuffer;
    };
    std::vector<Framebuffer> framebuffers_;
    VkFramebuffer framebuffer(VkImageView view, Extent extent);
};

// The scene texture's highlights come back only from a single-sampled floating-point scene
// texture of this frame, once the translated shaders were told of the headroom, and only with a
// picture to lay them under.
bool hdr_scene_usable(const ImageInfo& scene, std::int32_t published_headroom,
                      std::int32_t picture_width);

}  // namespace ks::gfx::vk
