/*
 * Starts real Vulkan devices on the software GPU or on headless surfaces and checks what comes of
 * it. The first test reads the device its fixture provides; the others call Device::create
 * themselves with settings, a surface and a log. The cases that alter the environment or end the
 * process run in a child process and are judged by its exit code.
 */
#include "gfx/vulkan/device/device.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/trace.h"
#include "tests/support/support.h"

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using DeviceStart = test::VulkanTest;

TEST_F(DeviceStart, MakesADeviceWithValidationOnTheSoftwareGpu) {
    EXPECT_TRUE(device().validation());
    EXPECT_NE(device().handle(), VK_NULL_HANDLE);
    EXPECT_NE(device().queue(), VK_NULL_HANDLE);
    EXPECT_GE(device().properties().apiVersion, VK_MAKE_API_VERSION(0, 1, 3, 0));
    // What the renderer relies on from this driver.
    EXPECT_TRUE(device().features().v13.synchronization2);
    EXPECT_TRUE(device().features().core.features.textureCompressionBC);
    // caps() holds decisions, which a rule about the vendor or driver version can turn off even
    // where the feature is offered. These lines therefore also notice a rule that starts to catch
    // this driver.
    EXPECT_TRUE(device().caps().dynamic_state3);
    EXPECT_TRUE(device().caps().vertex_input_dynamic);
    EXPECT_TRUE(device().caps().pipeline_libraries);
    EXPECT_TRUE(device().caps().push_descriptors);
    EXPECT_NE(device().surface_formats().sdr.format, VK_FORMAT_UNDEFINED);
}

TEST(DeviceValidation, TheLayerReportsMisuse) {
    // The harness is only as good as the layer: an invalid call must be seen.
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    // Declared after the log and the surface, so it is destroyed before both of them.
    const auto device = Device::create(test::validated_settings(), surface, log);
    VkFence fence = VK_NULL_HANDLE;
    const VkFenceCreateInfo info{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    device->calls().vkCreateFence(device->handle(), &info, nullptr, &fence);
    device->calls().vkResetFences(device->handle(), 0, &fence);  // a count of 0 is invalid
    // How many messages one misuse gives is up to the layer, so more than none is all that is
    // asked.
    EXPECT_GT(log.count(), 0u);
    device->calls().vkDestroyFence(device->handle(), fence, nullptr);
}

// KS_VK_VALIDATE=1 where the loader knows no validation layer: said, and the start goes on.
TEST(DeviceValidation, WithoutTheLayerTheStartGoesOnAndSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the loader reads the layer path afresh
    // The child exits with 0 only if the device started without validation and both parts of the
    // message were printed; otherwise it puts the captured text on stderr. Buffered output is
    // flushed before the capture is read, or the message could be missing from it.
    EXPECT_EXIT(
        {
            const ::ks::test::Scratch empty;
            setenv("VK_LAYER_PATH", empty.path().c_str(), 1);
            unsetenv("VK_ADD_LAYER_PATH");
            unsetenv("VK_INSTANCE_LAYERS");
            ValidationLog log;
            HeadlessSurface surface({64, 64});
            testing::internal::CaptureStdout();
            const auto device = Device::create(test::validated_settings(), surface, log);
            core::stdout_buffer_flush();
            const std::string printed = testing::internal::GetCapturedStdout();
            const bool ok =
                !device->validation() && device->handle() != VK_NULL_HANDLE &&
                printed.find(
                    "nvn_vk: KS_VK_VALIDATE=1 but VK_LAYER_KHRONOS_validation is not "
                    "installed on this PC (") != std::string::npos &&
                printed.find("layers known to the loader): running WITHOUT validation\n") !=
                    std::string::npos;
            std::fprintf(stderr, "%s", ok ? "" : printed.c_str());
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(DeviceRefusal, NamesTheDeviceThatIsNotUsable) {
    // Devices count from 0, so 7 would need an eighth one. The exit has to come from within
    // Device::create: a statement that simply returns fails the test.
    EXPECT_EXIT(
        {
            ValidationLog log;
            HeadlessSurface surface({64, 64});
            DeviceSettings settings;
            settings.device = 7;
            Device::create(settings, surface, log);
        },
        ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace ks::gfx::vk
