/*
 * Takes the finished window picture off the GPU in two steps that share one host buffer. `capture`
 * records the copy into the frame's command buffer and notes the serial it will be submitted
 * under; `write_captured` later waits for that serial, takes the pixels out and queues them for
 * the writer. At most one picture is pending, so a new capture first flushes the previous one. The
 * last picture stays pending until `write_captured` is called or the object is destroyed.
 */
#include "gfx/vulkan/present/panel_capture.h"

#include <algorithm>

#include "core/trace.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

// Whether the screenshot writer takes pixels of this format, and in which order.
std::optional<bool> blue_first(VkFormat format) {
    switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: return true;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    // Packed formats name their channels from the highest bit down, so on a little-endian machine
    // the bytes of A8B8G8R8 lie in memory as R, G, B, A, the same as R8G8B8A8.
    case VK_FORMAT_A8B8G8R8_UNORM_PACK32:
    case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return false;
    default: return std::nullopt;
    }
}

}  // namespace

bool NotingOverlaySource::compose(int width, int height, display::OverlayPicture& picture) {
    if (!OverlaySource::compose(width, height, picture))
        return false;
    // Reached only on success: a failed composition keeps the earlier values until `forget` clears
    // them.
    shown_ = {.mode = mode(), .version = picture.version};
    return true;
}

PanelCapture::PanelCapture(const Device& device, Allocator& allocator, CommandStream& stream,
                           display::PanelShots shots, ShotFileSettings files)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      shots_(std::move(shots)),
      writer_(files) {}

// Does not wait: a picture whose submission has not finished by now is dropped.
PanelCapture::~PanelCapture() {
    if (pending_ && stream_.done_serial() >= pending_serial_)
        write_captured();
}

void PanelCapture::capture(VkCommandBuffer cmd, const PanelFrame& frame) {
    const std::optional<Path> path = shots_.due(frame.mode, frame.version, frame.settled);
    if (!path)
        return;
    const std::optional<bool> bgr = blue_first(frame.format);
    if (!frame.readable || frame.hdr || !bgr) {
        if (!std::exchange(refusal_said_, true))
            core::console_write(
                "pcmenu: KS_PCMENU_SHOT: the swapchain images cannot be read (no TRANSFER_SRC, "
                "or HDR): no picture\n");
        return;
    }
    // The last picture read goes first, with an earlier submission: the GPU is then done with
    // the buffer.
    write_captured();
    // Widened before multiplying so the product is 64-bit; 1920 x 1080 x 4 gives 8294400 bytes.
    // The buffer only grows, and a smaller picture fills just its start.
    const VkDeviceSize size = VkDeviceSize(frame.extent.width) * frame.extent.height * 4;
    if (buffer_.size() < size)
        buffer_ = Buffer::create(device_, allocator_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const DeviceCalls& vk = device_.calls();
    record_colour_image_barrier(vk, cmd, frame.target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
    // Row length and image height stay zero, which means tightly packed rows; `write_captured`
    // relies on that to take the pixels as one run.
    const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .imageExtent = {frame.extent.width, frame.extent.height, 1}};
    vk.vkCmdCopyImageToBuffer(cmd, frame.target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              buffer_.handle(), 1, &region);
    record_colour_image_barrier(vk, cmd, frame.target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                                VK_ACCESS_2_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                                VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
    // Waiting for the submission does not by itself make the copy visible to the CPU; this barrier
    // does.
    record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    // What is recorded now goes with the next submission.
    pending_serial_ = stream_.submitted_serial() + 1;
    pending_ = Shot{.path = *path,
                    .width = int(frame.extent.width),
                    .height = int(frame.extent.height),
                    .bgr = *bgr};
    ++captured_;
}

void PanelCapture::write_captured() {
    if (!pending_)
        return;
    if (pending_serial_ > stream_.submitted_serial())
        stream_.wait_all();  // outside a present only: the copy is still being recorded
    else
        stream_.wait_serial(pending_serial_, std::chrono::nanoseconds::max());
    // Emptied before the write, so a second call finds nothing to do.
    Shot shot = *std::exchange(pending_, std::nullopt);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.mapped());
    shot.pixels.assign(bytes, bytes + std::size_t(shot.width) * std::size_t(shot.height) * 4);
    writer_.write(std::move(shot));
}

}  // namespace ks::gfx::vk
