/*
 * Copies a chosen frame's image into a buffer the CPU can read and writes the bytes to disk later.
 * `take` just records the copy and parks the buffer with its path in `pending_`; `write_pending`
 * reads the mapped memory directly, so it has to come after the GPU has run that command buffer.
 */
#include "gfx/vulkan/present/hdr_shot.h"

#include "base/env.h"
#include "base/files.h"
#include "core/printf.h"
#include "core/trace.h"

namespace ks::gfx::vk {

HdrShotSettings HdrShotSettings::from_environment() {
    HdrShotSettings settings{.frame = env::integer("KS_HDR_SHOT").value_or(-1)};
    settings.folder = env::path("KS_SHOT_DIR").value_or(Path());
    return settings;
}

void HdrShot::take(VkCommandBuffer cmd, CommandStream& stream, VkImage image, Extent extent,
                   VkFormat format, std::int64_t frame) {
    // Bytes a texel: a 1920x1080 image takes 16,588,800 bytes as half floats and 8,294,400 in
    // another format.
    const VkDeviceSize texel = format == VK_FORMAT_R16G16B16A16_SFLOAT ? 8 : 4;
    Buffer buffer =
        Buffer::create(device_, allocator_, VkDeviceSize{extent.width} * extent.height * texel,
                       VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .imageExtent = {extent.width, extent.height, 1}};
    device_.calls().vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                           buffer.handle(), 1, &region);
    stream.barrier_to_host();
    const std::string name =
        core::string_printf("hdr_%lld_%ux%u_%d.raw", static_cast<long long>(frame), extent.width,
                            extent.height, static_cast<int>(format));
    // Without a folder the path is the bare file name, so a relative one.
    pending_.emplace(Pending{std::move(buffer),
                             settings_.folder.empty() ? Path(name) : settings_.folder / name});
}

std::optional<Path> HdrShot::write_pending() {
    if (!pending_)
        return std::nullopt;
    // Taken out of the slot before the write, so a failed write is dropped and not tried again at
    // the next present.
    Pending pending = std::move(*pending_);
    pending_.reset();
    const ByteView bytes(std::span(reinterpret_cast<const std::uint8_t*>(pending.buffer.mapped()),
                                   static_cast<std::size_t>(pending.buffer.size())));
    if (!write_file(pending.path, bytes))
        return std::nullopt;
    core::buffered_printf("nvn_vk_hdr: TEST: %s written\n", pending.path);
    return pending.path;
}

}  // namespace ks::gfx::vk
