#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

#include <cstdlib>

namespace ks::gfx::vk::test {

DeviceSettings validated_settings() {
    // The layer reads its switches from the environment when the instance is made.
    setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
    DeviceSettings settings;
    settings.validate = true;
    return settings;
}

void VulkanTest::SetUp() { device_ = Device::create(validated_settings(), surface_, log_); }

void VulkanTest::TearDown() {
    device_.reset();
    EXPECT_EQ(log_.count(), 0u) << "the validation layer reported problems (vk-validation lines)";
}

}  // namespace ks::gfx::vk::test
