// Framebuffers for render-pass objects, made once per render pass, size and attachment views, and
// dropped when an image whose views they use goes. The cache outlives every image made with it,
// those that the command stream holds until the GPU is done among them.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

class Framebuffers {
public:
    static constexpr std::size_t max_attachments = 9;  // eight colours and a depth

    explicit Framebuffers(const Device& device) : device_(device) {}
    ~Framebuffers();

    Framebuffers(const Framebuffers&) = delete;
    Framebuffers& operator=(const Framebuffers&) = delete;

    // Views in the order of the render pass's attachments.
    VkFramebuffer get(VkRenderPass pass, std::uint32_t width, std::uint32_t height,
                      std::span<const VkImageView> views);
    // Destroys those that use any of the views.
    void forget(std::span<const VkImageView> views);

    std::size_t size() const { return cache_.size(); }
    std::uint64_t made() const { return made_; }

private:
    struct Key {
        VkRenderPass pass = VK_NULL_HANDLE;
        std::uint32_t width = 0, height = 0, count = 0;
        std::array<VkImageView, max_attachments> views{};

        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    const Device& device_;
    std::unordered_map<Key, VkFramebuffer, KeyHash> cache_;
    std::uint64_t made_ = 0;
};

}  // namespace ks::gfx::vk
