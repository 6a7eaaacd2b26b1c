// The draw commands: each resolves the bound state, streams what it reads and calls the driver.
#pragma once

#include "gfx/gl/diagnostics/draw_diagnostics.h"
#include "gfx/gl/replay/texture_drawer.h"
#include "gfx/gl/resources/read_back.h"

namespace ks::gfx::gl {

class Draws {
public:
    Draws(const Settings& settings, nvn_gl_replay_state& state, DrawDiagnostics& diagnostics)
        : settings_(settings), state_(state), diagnostics_(diagnostics), input_(state.stream) {}

    void apply(const cmd::DrawArrays& command);
    void apply(const cmd::DrawElements& command);
    void apply(const cmd::DrawIndirect& command);
    void apply(const cmd::DrawTexture& command);

    void end_frame() { number_in_frame_ = 0; }

private:
    void run(const Draw& draw);
    // Where the indices lie in the stream buffer; nothing if the draw is to be skipped.
    std::optional<GLintptr> nvn_gl_draw(const Draw& draw);

    const Settings& settings_;
    nvn_gl_replay_state& state_;
    DrawDiagnostics& diagnostics_;
    VertexInput input_;
    TextureDrawer texture_drawer_;
    std::int64_t number_in_frame_ = 0;
};

}  // namespace ks::gfx::gl
