// A VkBuffer with its memory from the allocator, destroyed and freed together.
#pragma once

#include <optional>
#include <string>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk {

struct BufferMemory {
    VkMemoryPropertyFlags required = 0;
    std::optional<std::string> line;  // what the start says about a vertex buffer's memory
};

// Host-visible and coherent memory; device-local too for vertex buffers where a device-local,
// host-visible heap of 2 GB or more exists (`vertex_local`); host-cached too for read-back buffers
// (usage exactly transfer destination) where a type offers it.
BufferMemory choose_buffer_memory(const VkPhysicalDeviceMemoryProperties& properties,
                                  const VkMemoryRequirements& requirements,
                                  VkBufferUsageFlags usage, bool vertex_local);

// Where a buffer's memory comes from, and how a failure names the calls that make it.
struct BufferPlacement {
    // The flags its memory must have; none: host memory by the usage's rule.
    std::optional<VkMemoryPropertyFlags> required;
    VkMemoryPropertyFlags avoided = 0;  // where a type with those required lacks them
    // The flags of this memory type, in place of `required`, where the buffer may lie in it.
    std::optional<std::uint32_t> like_type;
    const char* create_call = "vkCreateBuffer(V.device, &bi, NULL, &b)";
    const char* bind_call = "vkBindBufferMemory(V.device, b, mem->mem, mem->off)";
};

class Buffer {
public:
    Buffer() = default;
    // Render thread only.
    static Buffer create(const Device& device, Allocator& allocator, VkDeviceSize size,
                         VkBufferUsageFlags usage, MemoryKind kind = MemoryKind::buffers);
    // In device-local memory, which the CPU may be unable to map: GPU copies fill it.
    static Buffer create_local(const Device& device, Allocator& allocator, VkDeviceSize size,
                               VkBufferUsageFlags usage, MemoryKind kind);
    static Buffer create_placed(const Device& device, Allocator& allocator, VkDeviceSize size,
                                VkBufferUsageFlags usage, MemoryKind kind,
                                const BufferPlacement& placement);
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
