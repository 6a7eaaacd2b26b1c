/*
 * Makes and tears down the validated device behind each Vulkan test, and gives tests a mapped
 * buffer built from plain Vulkan calls. The device is made in SetUp and dropped in TearDown, so a
 * HostBuffer, which keeps a reference to it, must be gone before TearDown; one local to a test
 * body is.
 */
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

#include <dlfcn.h>
#include <cstdlib>

namespace ks::gfx::vk::test {

DeviceSettings validated_settings() {
    // The loader unloads the layer with the last instance. Kept loaded, the layer's own leaks are
    // named after it, which the sanitizer's suppressions go by.
    static void* const layer = dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
    (void)layer;
    // The layer reads its switches from the environment when the instance is made.
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
    DeviceSettings settings;
    settings.validate = true;
    return settings;
}

void VulkanTest::SetUp() { device_ = Device::create(device_settings(), surface_, log_); }

// The device goes first so that messages raised while it is destroyed are counted too. The count
// must equal expected_messages_, so a provoked message that never came fails the test as well.
void VulkanTest::TearDown() {
    device_.reset();
    EXPECT_EQ(log_.count(), expected_messages_)
        << "the validation layer reported problems (vk-validation lines)";
}

}  // namespace ks::gfx::vk::test

namespace ks::gfx::vk::test {

HostBuffer::HostBuffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage)
    : device_(device) {
    const DeviceCalls& vk = device.calls();
    const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                  .size = size,
                                  .usage = usage,
                                  .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    vk.vkCreateBuffer(device.handle(), &info, nullptr, &buffer_);
    VkMemoryRequirements needs;
    vk.vkGetBufferMemoryRequirements(device.handle(), buffer_, &needs);
    constexpr VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    std::uint32_t type = 0;
    const auto& memory = device.memory_properties();
    // Stops at the first type that the buffer allows and that has both wanted properties. With
    // memoryTypeBits 0b110, type 0 is passed over whatever its properties, and type 1 is taken
    // only if it is visible and coherent.
    while (type < memory.memoryTypeCount &&
           (!(needs.memoryTypeBits & (1u << type)) ||
            (memory.memoryTypes[type].propertyFlags & wanted) != wanted))
        ++type;
    const VkMemoryAllocateInfo allocate{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                        .allocationSize = needs.size,
                                        .memoryTypeIndex = type};
    vk.vkAllocateMemory(device.handle(), &allocate, nullptr, &memory_);
    vk.vkBindBufferMemory(device.handle(), buffer_, memory_, 0);
    // The mapping lasts as long as the buffer, and words() hands it out; coherent memory needs no
    // flush after a write.
    vk.vkMapMemory(device.handle(), memory_, 0, VK_WHOLE_SIZE, 0, &mapped_);
}

// Freeing the memory also ends its mapping, so there is no separate unmap.
HostBuffer::~HostBuffer() {
    device_.calls().vkDestroyBuffer(device_.handle(), buffer_, nullptr);
    device_.calls().vkFreeMemory(device_.handle(), memory_, nullptr);
}

}  // namespace ks::gfx::vk::test
