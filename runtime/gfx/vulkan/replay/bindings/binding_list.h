// The descriptors of one draw or dispatch as they are collected, before they are bound: the
// buffers of set 0, and the textures, samplers and storage images of set 1, each under the binding
// number that the translated stage declares. A list is filled stage by stage, then handed to
// `DescriptorBindings::bind`.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// Binding numbers shared with the translated shaders: a graphics stage in program slot s uses
// 40 s + N for constant buffer cN (N = 1 to 17), 40 s + 20 + k for storage slot k and
// 40 s + 32 + k for storage image k. Compute stages use slot 0 and constant buffer c0 too.
inline constexpr std::uint32_t bindings_per_stage = 40;
inline constexpr std::uint32_t first_storage_binding = 20;
inline constexpr std::uint32_t first_image_binding = 32;
inline constexpr std::uint32_t constant_buffer_slots = 18;
inline constexpr std::uint32_t storage_slots = 16;
inline constexpr std::uint32_t storage_image_slots = 8;

constexpr std::uint32_t constant_buffer_binding(std::uint32_t stage, std::uint32_t n) {
    return bindings_per_stage * stage + n;
}
constexpr std::uint32_t storage_buffer_binding(std::uint32_t stage, std::uint32_t k) {
    return bindings_per_stage * stage + first_storage_binding + k;
}
constexpr std::uint32_t storage_image_binding(std::uint32_t stage, std::uint32_t k) {
    return bindings_per_stage * stage + first_image_binding + k;
}

// Set 0: every buffer is a storage-buffer descriptor.
struct BufferDescriptor {
    std::uint32_t binding = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize range = 0;

    bool operator==(const BufferDescriptor&) const = default;
};

// Set 1: a combined image sampler, or a storage image (no sampler, general layout).
struct ImageDescriptor {
    std::uint32_t binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    bool operator==(const ImageDescriptor&) const = default;
};

// What collected bindings depend on: a submission (a landing of compute buffers, a full stream
// ring) or a restart of the ring makes buffers and sets collected before it stale. A draw or
// dispatch whose epoch changed while it collected collects again.
struct BindingEpoch {
    std::uint64_t submissions = 0;
    std::uint64_t ring_restarts = 0;

    bool operator==(const BindingEpoch&) const = default;
};

class BindingList {
public:
    void clear() {
        buffers_.clear();
        images_.clear();
    }

    void add_buffer(const BufferDescriptor& buffer) { buffers_.push_back(buffer); }
    void add_image(const ImageDescriptor& image) { images_.push_back(image); }

    std::span<const BufferDescriptor> buffers() const { return buffers_; }
    std::span<const ImageDescriptor> images() const { return images_; }
    bool empty() const { return buffers_.empty() && images_.empty(); }

private:
    std::vector<BufferDescriptor> buffers_;
    std::vector<ImageDescriptor> images_;
};

}  // namespace ks::gfx::vk
