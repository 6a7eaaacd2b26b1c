/*
 * Creates Vulkan buffers and binds each to a range from the Allocator. The create functions all go
 * through create_placed, which needs the buffer to exist before it can ask for its memory
 * requirements, then picks property flags, allocates and binds. Flags come from the caller's
 * placement or, where that names none, from choose_buffer_memory, which goes by usage. A Buffer
 * owns both its handle and its range; moves hand them over and reset gives them back.
 */
#include "gfx/vulkan/memory/buffer.h"

#include <fmt/format.h>
#include <utility>

#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t mb = 1ull << 20;
// 2 GB. On many cards the CPU reaches device memory only through a small heap, often 256 MB, which
// this limit keeps vertex buffers out of.
constexpr VkDeviceSize large_heap = 2147483648ull;
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

std::optional<std::uint32_t> first_type(const VkPhysicalDeviceMemoryProperties& properties,
                                        std::uint32_t type_bits, VkMemoryPropertyFlags flags,
                                        VkDeviceSize min_heap = 0) {
    for (std::uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
        const VkDeviceSize heap =
            properties.memoryHeaps[properties.memoryTypes[type].heapIndex].size;
        // The buffer allows a type when its bit is set: with type_bits 0b1010 only types 1 and 3
        // are considered. The lowest index that passes wins.
        if ((type_bits >> type & 1) && type_has(properties, type, flags) && heap >= min_heap)
            return type;
    }
    return std::nullopt;
}

}  // namespace

BufferMemory choose_buffer_memory(const VkPhysicalDeviceMemoryProperties& properties,
                                  const VkMemoryRequirements& requirements,
                                  VkBufferUsageFlags usage, bool vertex_local) {
    // Host-visible coherent memory is the default, and the cases below replace it only after
    // finding a type that has the extra flags. The result carries flags and not a type, so the
    // allocator makes its own choice from them.
    BufferMemory choice{.required = host_memory};
    const std::uint32_t bits = requirements.memoryTypeBits;
    if ((usage & VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) && vertex_local) {
        const VkMemoryPropertyFlags local = host_memory | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        if (const auto type = first_type(properties, bits, local, large_heap)) {
            choice.required = local;
            choice.line = fmt::format(
                "nvn_vk: KS_VK_BUFMEM=1: a {} MB buffer (usage 0x{:x}) in memory type {} (device "
                "local + host visible, heap {} MB)\n",
                requirements.size / mb, usage, *type,
                properties.memoryHeaps[properties.memoryTypes[*type].heapIndex].size / mb);
        } else {
            choice.line = fmt::format(
                "nvn_vk: KS_VK_BUFMEM=1: no device-local host-visible memory type with a heap of "
                "2 GB: a {} MB buffer stays in system memory\n",
                requirements.size / mb);
        }
    }
    const VkMemoryPropertyFlags cached = host_memory | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Tests for equality, not for a bit: only a buffer that is nothing but a copy destination gets
    // cached memory, which the CPU reads much faster. A vertex buffer has another bit set, so this
    // never undoes the choice above.
    if (usage == VK_BUFFER_USAGE_TRANSFER_DST_BIT && first_type(properties, bits, cached))
        choice.required = cached;
    return choice;
}

Buffer Buffer::create(const Device& device, Allocator& allocator, VkDeviceSize size,
                      VkBufferUsageFlags usage, MemoryKind kind) {
    // The empty placement names no flags, which leaves the choice to choose_buffer_memory.
    return create_placed(device, allocator, size, usage, kind, {});
}

Buffer Buffer::create_local(const Device& device, Allocator& allocator, VkDeviceSize size,
                            VkBufferUsageFlags usage, MemoryKind kind) {
    return create_placed(device, allocator, size, usage, kind,
                         {.required = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT});
}

Buffer Buffer::create_placed(const Device& device, Allocator& allocator, VkDeviceSize size,
                             VkBufferUsageFlags usage, MemoryKind kind,
                             const BufferPlacement& placement) {
    const DeviceCalls& vk = device.calls();
    Buffer buffer;
    buffer.device_ = &device;
    buffer.allocator_ = &allocator;
    buffer.size_ = size;
    const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = size,
                                  .usage = usage,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    check(vk.vkCreateBuffer(device.handle(), &info, nullptr, &buffer.buffer_),
          placement.create_call);
    VkMemoryRequirements requirements{};
    vk.vkGetBufferMemoryRequirements(device.handle(), buffer.buffer_, &requirements);
    std::optional<VkMemoryPropertyFlags> required = placement.required;
    // Takes over the flags of the given type if the buffer may live there; otherwise the
    // placement's own flags stand. With like_type 3, bits 0b1010 allow it and 0b0011 do not.
    if (placement.like_type && (requirements.memoryTypeBits >> *placement.like_type & 1))
        required = allocator.properties().memoryTypes[*placement.like_type].propertyFlags;
    if (required) {
        buffer.allocation_ = allocator.allocate(requirements, *required, kind, placement.avoided);
    } else {
        const BufferMemory memory = choose_buffer_memory(
            allocator.properties(), requirements, usage, allocator.settings().vertex_buffers_local);
        if (memory.line)
            core::console_write(*memory.line);
        buffer.allocation_ = allocator.allocate(requirements, memory.required, kind);
    }
    // Vulkan wants the offset to be a multiple of the buffer's alignment, which holds because the
    // whole requirements went to the allocator.
    check(vk.vkBindBufferMemory(device.handle(), buffer.buffer_, buffer.allocation_.memory,
                                buffer.allocation_.offset),
          placement.bind_call);
    return buffer;
}

Buffer::Buffer(Buffer&& other) noexcept
    : device_(other.device_),
      allocator_(other.allocator_),
      buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
      size_(std::exchange(other.size_, 0)),
      allocation_(std::exchange(other.allocation_, Allocation{})) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        // Has to run before the members are overwritten, as it needs the old device and allocator
        // to give back the old buffer. The test for self-assignment keeps it from destroying the
        // very buffer being moved.
        reset();
        device_ = other.device_;
        allocator_ = other.allocator_;
        buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
        size_ = std::exchange(other.size_, 0);
        allocation_ = std::exchange(other.allocation_, Allocation{});
    }
    return *this;
}

void Buffer::reset() {
    // The buffer goes before its memory, since the freed range may be handed out again at once.
    // The GPU must have finished with the buffer, as nothing here waits for it. A second call
    // finds both empty and does nothing.
    if (buffer_ != VK_NULL_HANDLE) {
        device_->calls().vkDestroyBuffer(device_->handle(), buffer_, nullptr);
        buffer_ = VK_NULL_HANDLE;
    }
    if (allocation_)
        allocator_->free(allocation_);
    size_ = 0;
}

}  // namespace ks::gfx::vk
