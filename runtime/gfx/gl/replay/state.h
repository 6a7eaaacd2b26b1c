// What the replay holds between commands, in the order in which the parts build on each other.
// Nothing in it is reset between batches: bindings carry over as the game left them.
#pragma once

#include "gfx/gl/replay/clears.h"
#include "gfx/gl/replay/computed_ranges.h"
#include "gfx/gl/replay/draw_programs.h"
#include "gfx/gl/replay/queries.h"
#include "gfx/gl/resources/read_back.h"

namespace ks::gfx::gl {

struct nvn_gl_replay_state {
    nvn_gl_replay_state(Device& device, const Settings& settings, ShaderCache& shaders)
        : read_back(stream, device.compute_compare),
          textures(device.labels, settings),
          fixed(settings, targets),
          bindings(device.descriptors, textures, stream, settings.filtering),
          programs(device.labels, shaders, bindings, stream, active) {}

    FrameCounts frame;
    ComputedRanges computed;

    StreamBuffer stream;
    ReadBack read_back;
    Textures textures;
    RenderTargets targets{textures};
    FixedState fixed;
    Clears clears{textures, targets, fixed, frame};
    Bindings bindings;
    ActivePrograms active;
    DrawPrograms programs;
    Queries queries;
};

}  // namespace ks::gfx::gl
