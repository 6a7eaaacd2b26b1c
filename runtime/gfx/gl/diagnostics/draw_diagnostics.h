// All that watches the draws, behind the three calls that a draw makes.
#pragma once

#include "gfx/gl/diagnostics/draw_log.h"
#include "gfx/gl/diagnostics/first_draws.h"

namespace ks::gfx::gl {

// Keeps references to the settings, state, markers and debug output, which must therefore outlive
// it. Each before needs its after, since a start time or a samples query may be open between them.
class DrawDiagnostics {
public:
    DrawDiagnostics(const Settings& settings, const nvn_gl_replay_state& state,
                    FrameMarkers& markers, const DebugOutput& debug)
        : settings_(settings),
          state_(state),
          markers_(markers),
          log_(settings.draw_log, state),
          first_draws_(settings, state, debug) {}

    void skipped(const Draw& draw) { trace(draw, false); }
    // Around the driver's call.
    void before(const Draw& draw);
    void after(const Draw& draw);

    DrawLog& log() { return log_; }

private:
    // Also sets tag_number_, so it has to run before print_box.
    void trace(const Draw& draw, bool drawn);
    bool in_shot_frame() const { return settings_.draw_log.shot_frame == nvn_presented_frames(); }
    void nvn_gl_draw_shot();
    void print_box(const PixelRectangle& box);
    void nvn_gl_dummy_texture_stats() const;
    void count_computed_vertices() const;

    const Settings& settings_;
    const nvn_gl_replay_state& state_;
    FrameMarkers& markers_;
    DrawLog log_;
    FirstDraws first_draws_;

    std::optional<platform::Clock::time_point> call_start_;  // while the hitch profiler is on
    // The number within the tagged frame, or -1 outside one.
    std::int32_t tag_number_ = -1;
    // The target and means of the last box read, kept so that print_box stays silent while neither
    // changes.
    GLuint box_framebuffer_ = 0;
    std::array<double, 4> box_means_{};
};

}  // namespace ks::gfx::gl
