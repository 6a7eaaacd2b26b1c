// The settings panel's pictures (KS_PCMENU_SHOT, see display/overlay/panel_shots.h) on the Vulkan
// renderer: the finished picture of the window, overlays and all, is copied into a host buffer
// in the present and handed to the screenshot writer once the GPU has written it.
//
// Render thread only.
#pragma once

#include <optional>

#include "display/overlay/panel_shots.h"
#include "gfx/common/shot_writer.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/present/overlay_pass.h"

namespace ks::gfx::vk {

// The picture as the present leaves it for the overlays, and what the overlay laid on it.
struct PanelFrame {
    VkImage target = VK_NULL_HANDLE;  // in the transfer-destination layout, and left in it
    VkFormat format = VK_FORMAT_UNDEFINED;
    Extent extent;
    bool readable = false;  // the image allows transfer-source use
    bool hdr = false;       // the swapchain shows HDR: the picture is not the one seen
    display::OverlayMode mode = display::OverlayMode::none;
    std::uint64_t version = 0;  // of the overlay's content
    bool settled = false;       // the panel's
};

// The overlay as the pass asks it, noting what it composed last for the captures.
class NotingOverlaySource : public OverlaySource {
public:
    struct Shown {
        display::OverlayMode mode = display::OverlayMode::none;
        std::uint64_t version = 0;
    };

    bool compose(int width, int height, display::OverlayPicture& picture) override;
    // What the last composition since `forget` showed.
    Shown shown() const { return shown_; }
    void forget() { shown_ = {}; }

private:
    Shown shown_;
};

class PanelCapture {
public:
    PanelCapture(const Device& device, Allocator& allocator, CommandStream& stream,
                 display::PanelShots shots, ShotFileSettings files);
    // Writes a picture already read, once the GPU is idle.
    ~PanelCapture();

    PanelCapture(const PanelCapture&) = delete;
    PanelCapture& operator=(const PanelCapture&) = delete;

    bool on() const { return shots_.on(); }

    // After the overlays: reads the picture back when one is due.
    void capture(VkCommandBuffer cmd, const PanelFrame& frame);
    // Hands a picture read back to the writer, waiting for the GPU when it has not written it
    // yet. Nothing when none was read.
    void write_captured();
    // Until every picture handed over is written.
    void wait() { writer_.wait(); }

    std::uint64_t captured() const { return captured_; }

private:
    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    display::PanelShots shots_;
    Buffer buffer_;
    std::optional<Shot> pending_;  // read into the buffer, without its pixels yet
    std::uint64_t pending_serial_ = 0;
    bool refusal_said_ = false;
    std::uint64_t captured_ = 0;
    ShotWriter writer_;  // last: it writes what is queued before the rest goes
};

}  // namespace ks::gfx::vk
