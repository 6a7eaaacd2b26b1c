// The test device with the renderer's allocator and command stream on it.
#pragma once

#include <memory>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/allocator.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk::test {

class GpuTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        ASSERT_TRUE(device().validation()) << "the validation layer is missing";
        allocator_ = std::make_unique<Allocator>(device(), MemorySettings{});
        stream_ = std::make_unique<CommandStream>(device(), FrameSettings{});
    }

    void TearDown() override {
        stream_.reset();
        allocator_.reset();
        VulkanTest::TearDown();
    }

    Allocator& allocator() { return *allocator_; }
    CommandStream& stream() { return *stream_; }

private:
    std::unique_ptr<Allocator> allocator_;
    std::unique_ptr<CommandStream> stream_;
};

}  // namespace ks::gfx::vk::test
