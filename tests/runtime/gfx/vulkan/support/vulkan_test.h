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

    const Device& device() const { return *device_; }
    HeadlessSurface& surface() { return surface_; }
    ValidationLog& log() { return log_; }

    // Messages so far; TearDown fails the test when there are any.
    std::uint64_t messages() const { return log_.count(); }

private:
    ValidationLog log_;
    HeadlessSurface surface_{Extent{320, 180}};
    std::unique_ptr<Device> device_;
};

}  // namespace ks::gfx::vk::test
