// The images' GPU tests: a device, a stream ring, the texture table over guest memory, and a
// read-back of any level and layer as the GPU holds it.
#pragma once

#include <memory>

#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/textures.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/runtime/gfx/vulkan/memory/on_gpu/gpu_fixture.h"

namespace ks::gfx::vk::test {

class ImageTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        ring_ = std::make_unique<StreamRing>(device(), allocator(), stream(), 64 << 20);
        framebuffers_ = std::make_unique<Framebuffers>(device());
        textures_ =
            std::make_unique<Textures>(device(), allocator(), stream(), *ring_, *framebuffers_,
                                       TextureSettings{.astc_to_bc3 = false});
    }
    void TearDown() override {
        stream().wait_all();
        textures_.reset();
        framebuffers_.reset();
        ring_.reset();
        GpuTest::TearDown();
    }

    // The texels of one level and layer (every slice of a 3D level), as the GPU holds them.
    Bytes read_image(Image& image, std::uint32_t level, std::uint32_t layer) {
        const ImageInfo& info = image.info();
        const VkExtent3D extent = info.level_extent(level);
        // The depth of a depth-stencil image comes alone, four bytes a texel.
        const bool both =
            image.aspect() == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
        const std::uint64_t size = std::uint64_t(divide_up(extent.width, info.block_width)) *
                                   divide_up(extent.height, info.block_height) * extent.depth *
                                   (both ? 4 : info.texel_bytes);
        Buffer buffer =
            Buffer::create(device(), allocator(), size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        VkCommandBuffer cmd = stream().outside_pass();
        image.change_layout(cmd, ImageLayout::transfer_source);
        const VkImageAspectFlags aspect = image.aspect() & VK_IMAGE_ASPECT_DEPTH_BIT
                                              ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                              : image.aspect();
        const VkBufferImageCopy region{.imageSubresource = {aspect, level, layer, 1},
                                       .imageExtent = extent};
        device().calls().vkCmdCopyImageToBuffer(
            cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.handle(), 1, &region);
        stream().barrier_to_host();
        stream().wait_all();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.mapped());
        return Bytes(bytes, bytes + size);
    }

    std::unique_ptr<StreamRing> ring_;
    std::unique_ptr<Framebuffers> framebuffers_;
    std::unique_ptr<Textures> textures_;
    GuestTextures guest_{32 << 20};
};

}  // namespace ks::gfx::vk::test
