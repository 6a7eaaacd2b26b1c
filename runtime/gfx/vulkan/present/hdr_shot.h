// KS_HDR_SHOT=<frame>: the HDR swapchain image of that frame, as the window receives it, read back
// at the end of the HDR pass and written raw (four bytes a texel for HDR10, eight for scRGB) as
// "hdr_<frame>_<width>x<height>_<VkFormat>.raw" by the next present, once the GPU is done with it.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {

struct HdrShotSettings {
    std::int64_t frame = -1;  // KS_HDR_SHOT; -1: none
    Path folder;              // KS_SHOT_DIR

    static HdrShotSettings from_environment();
};

class HdrShot {
public:
    HdrShot(const Device& device, Allocator& allocator, HdrShotSettings settings)
        : device_(device), allocator_(allocator), settings_(std::move(settings)) {}

    // The frame is the one asked for and no read-back waits.
    bool wanted(std::int64_t frame) const { return frame == settings_.frame && !pending_; }
    // `image`, in the transfer-source layout, copied whole.
    void take(VkCommandBuffer cmd, CommandStream& stream, VkImage image, Extent extent,
              VkFormat format, std::int64_t frame);
    bool pending() const { return pending_.has_value(); }
    // Once the GPU has finished the copy: the file, with its line. Answers the path written; none
    // when nothing waited or the file could not be written.
    std::optional<Path> write_pending();

private:
    struct Pending {
        Buffer buffer;
        Path path;
    };

    const Device& device_;
    Allocator& allocator_;
    const HdrShotSettings settings_;
    std::optional<Pending> pending_;
};

}  // namespace ks::gfx::vk
