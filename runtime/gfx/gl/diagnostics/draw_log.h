// KS_DRAWLOG: prints every draw and dispatch of one frame with all that it reads.
#pragma once

#include <set>

#include "gfx/gl/replay/draw.h"
#include "gfx/gl/replay/state.h"

namespace ks::gfx::gl {

class DrawLog {
public:
    DrawLog(const DrawLogSettings& settings, const nvn_gl_replay_state& state);

    bool nvn_gl_drawlog_active() const { return active_; }
    // Before the frame is counted as presented.
    void end_frame(const FrameCounts& frame);

    // Only while the log is active.
    void nvn_gl_samples_begin(const Draw& draw);
    void nvn_gl_samples_end();
    void dispatch(bool translated, const std::array<std::uint32_t, 3>& groups,
                  std::uint32_t used_storage, std::uint32_t written_storage);
    void dispatch_results(std::uint32_t written_storage) const;

private:
    std::string framebuffer_line() const;
    std::string stage_lines(nvn_shader_stage stage);
    std::string texture_lines(nvn_shader_stage stage);
    std::string attribute_lines() const;
    void dump_once(std::uint32_t id, const nvn_texture& texture);

    const DrawLogSettings& settings_;
    const nvn_gl_replay_state& state_;
    bool active_;
    bool chosen_;
    std::int64_t frames_with_dispatches_ = 0;
    std::set<std::uint32_t> dumped_textures_;
    Query samples_;
};

}  // namespace ks::gfx::gl
