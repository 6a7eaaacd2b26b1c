// Puts a frame on the screen, takes the screenshots that are due, and ends the frame.
#pragma once

#include <optional>

#include "display/overlay/panel_shots.h"
#include "display/window.h"
#include "gfx/common/shot_writer.h"
#include "gfx/gl/driver/context.h"
#include "gfx/gl/replay/replay.h"

namespace ks::gfx::gl {

class Presenter {
public:
    // Shows black until the first frame.
    Presenter(Device& device, const Settings& settings, display::Window& window,
              const Context& context, Replay& replay, ShaderWorkers& workers);

    void nvn_gl_op_present_texture(const PresentRequest& request);
    // The last frame once more, with the overlays as they are now (the settings panel over a held
    // game); no screenshots, no frame's end. False before the first present.
    bool show_again();

    // graphics.ini's vertical sync, at the start and when the settings panel changes it: on waits
    // for the display's refresh at each swap; off and mailbox (which OpenGL lacks) swap at once;
    // without a choice the pacer alone keeps the time.
    void set_vsync(options::Vsync vsync);

private:
    void hold_for_workers();
    void show(const PresentRequest& request);
    void take_screenshots(const PresentRequest& request, const CopyRegion& size);
    void save_render_targets();
    void swap_buffers();
    void draw_overlay();
    void save_panel_shot(const display::OverlayPicture& picture, display::Size client);

    Device& device_;
    const Settings& settings_;
    display::Window& window_;
    const Context& context_;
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
    std::optional<int> swap_interval_;
    display::PanelShots panel_shots_ = display::PanelShots::from_environment();
    ShotWriter shot_writer_{ShotFileSettings::from_environment("nvn_gl")};  // last: goes first
};

}  // namespace ks::gfx::gl
