// A headless device on the software GPU with the validation layer and its synchronization checks
// on, for the renderer's GPU tests: any message of the layer fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/allocator.h"

namespace ks::gfx::vk::test {

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Read by the layer when the instance is made.
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT",
               1);
        DeviceSettings settings;
        settings.validate = true;
        ::testing::internal::CaptureStdout();
        device_ = Device::create(settings, surface_, log_);
        start_lines_ = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(device_->validation()) << "the validation layer is missing\n" << start_lines_;
        allocator_ = std::make_unique<Allocator>(*device_, MemorySettings{});
        stream_ = std::make_unique<CommandStream>(*device_, FrameSettings{});
    }

    void TearDown() override {
        stream_.reset();
        allocator_.reset();
        device_.reset();
        EXPECT_EQ(log_.count(), expected_messages_) << "validation messages";
    }

    const Device& device() const { return *device_; }
    Allocator& allocator() { return *allocator_; }
    CommandStream& stream() { return *stream_; }
    ValidationLog& log() { return log_; }

    HeadlessSurface surface_{{64, 64}};
    ValidationLog log_;
    std::unique_ptr<Device> device_;
    std::unique_ptr<Allocator> allocator_;
    std::unique_ptr<CommandStream> stream_;
    std::string start_lines_;
    std::uint64_t expected_messages_ = 0;
};

}  // namespace ks::gfx::vk::test
