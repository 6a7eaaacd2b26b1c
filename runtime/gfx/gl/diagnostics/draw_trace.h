// KS_DRAWTAG: one line for each draw of a tagged frame, with hashes of all that it reads, so that
// two runs or two renderers can be compared line by line.
#pragma once

#include "gfx/gl/replay/bindings.h"
#include "gfx/gl/replay/draw.h"

namespace ks::gfx::gl {

struct DrawTag {
    std::int32_t frame;
    std::uint32_t number;
};

void nvn_gl_draw_trace(const Settings& settings, const Bindings& bindings, DrawTag tag,
                       const Draw& draw, bool drawn);

}  // namespace ks::gfx::gl
