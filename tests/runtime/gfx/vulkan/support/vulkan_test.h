// A Vulkan device on the software GPU for tests, with the validation layer and its synchronization
// checks on: a test fails on any message the layer prints.
#pragma once

#include <gtest/gtest.h>
#include <memory>

#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk::test {

// The settings of a test device: validation on, everything else as a player has it.
DeviceSettings validated_settings();

class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What the device is made with; a test of another setting changes it.
    virtual DeviceSettings device_settings() const { return validated_settings(); }

    const Device& device() const { return *device_; }
    HeadlessSurface& surface() { return surface_; }
    ValidationLog& log() { return log_; }

    // Messages so far; TearDown fails the test when there are more than it provoked on purpose.
    std::uint64_t messages() const { return log_.count(); }
    std::uint64_t expected_messages_ = 0;

private:
    ValidationLog log_;
    HeadlessSurface surface_{Extent{320, 180}};
    std::unique_ptr<Device> device_;
};

}  // namespace ks::gfx::vk::test

namespace ks::gfx::vk::test {

// A small host-visible buffer made without the renderer's allocator, for tests of what lies below.
class HostBuffer {
public:
    HostBuffer(const Device& device, VkDeviceSize size, VkBufferUsageFlags usage);
    ~HostBuffer();
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;

    VkBuffer handle() const { return buffer_; }
    std::uint32_t* words() const { return static_cast<std::uint32_t*>(mapped_); }

private:
    const Device& device_;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    void* mapped_ = nullptr;
};

// What the driver answers a fence wait, put in place of its answer for one test.
class FenceAnswer {
public:
    FenceAnswer(const Device& device, VkResult answer)
        : calls_(const_cast<DeviceCalls&>(device.calls())), real_(calls_.vkWaitForFences) {
        answer_ = answer;
        calls_.vkWaitForFences = [](VkDevice, std::uint32_t, const VkFence*, VkBool32,
                                    std::uint64_t) { return answer_; };
    }
    ~FenceAnswer() { calls_.vkWaitForFences = real_; }
    FenceAnswer(const FenceAnswer&) = delete;
    FenceAnswer& operator=(const FenceAnswer&) = delete;

private:
    static inline VkResult answer_ = VK_SUCCESS;
    DeviceCalls& calls_;
    PFN_vkWaitForFences real_;
};

}  // namespace ks::gfx::vk::test
