// A VkBuffer with its memory from the allocator, destroyed and freed together.
#pragma once

#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk {

class Buffer {
public:
    Buffer() = default;
    // Memory as the usage needs it: host-visible and coherent, device-local too for vertex
    // buffers where such a heap is large, host-cached for read-back buffers. Render thread only.
    static Buffer create(const Device& device, Allocator& allocator, VkDeviceSize size,
                         VkBufferUsageFlags usage, MemoryKind kind = MemoryKind::buffers);
    ~Buffer() { reset(); }

    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;

    void reset();

    VkBuffer handle() const { return buffer_; }
    VkDeviceSize size() const { return size_; }
    std::byte* mapped() const { return allocation_.mapped; }
    const Allocation& allocation() const { return allocation_; }
    explicit operator bool() const { return buffer_ != VK_NULL_HANDLE; }

private:
    const Device* device_ = nullptr;
    Allocator* allocator_ = nullptr;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceSize size_ = 0;
    Allocation allocation_;
};

}  // namespace ks::gfx::vk
