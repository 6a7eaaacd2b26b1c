// Puts a frame on the screen, takes the screenshots that are due, and ends the frame.
#pragma once

#include <optional>

#include "display/window.h"
#include "gfx/gl/replay/replay.h"

namespace ks::gfx::gl {

class Presenter {
public:
    // Shows black until the first frame.
    Presenter(Device& device, const Settings& settings, display::Window& window, Replay& replay,
              ShaderWorkers& workers);

    void nvn_gl_op_present_texture(const PresentRequest& request);
    // The last frame once more, with the overlays as they are now (the settings panel over a held
    // game); no screenshots, no frame's end. False before the first present.
    bool show_again();

private:
    void hold_for_workers();
    void show(const PresentRequest& request);
    void take_screenshots(const PresentRequest& request, const CopyRegion& size);
    void save_render_targets();
    void swap_buffers();
    void draw_overlay();

    Device& device_;
    const Settings& settings_;
    display::Window& window_;
    Replay& replay_;
    ShaderWorkers& workers_;
    const Framebuffer source_ = make<Framebuffer>(glCreateFramebuffers);

    // The overlay's picture as the CPU composed it, laid over the window by its alpha.
    struct OverlayPicture {
        Texture texture;
        int width = 0, height = 0;
        std::uint64_t version = 0;
    } overlay_;
    Program overlay_program_;
    bool overlay_refused_ = false;
    std::optional<PresentRequest> last_;
    bool again_ = false;
};

}  // namespace ks::gfx::gl
