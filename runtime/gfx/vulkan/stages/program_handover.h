// What the front end hands the shader preparation: programs when the game sets their shaders,
// and new memory pools, which may hold the game's shader containers. Called on game threads.
#pragma once

#include "gfx/common/renderer.h"

namespace ks::gfx::vk {

class ProgramHandover {
public:
    virtual ~ProgramHandover() = default;
    // Before the render thread sees the stages the game is setting on the program.
    virtual void stages_given(const nvn_program&, ProgramStageArray&) {}
    virtual void program_set(nvn_program&) {}
    virtual void pool_created(BufferRange /*memory*/) {}
    // How long presents were held for shader preparation.
    virtual std::chrono::milliseconds hold_time() const { return {}; }
};

}  // namespace ks::gfx::vk
