// Gives the workers each program as the game sets its shaders, on the game's threads. Once the game
// is under way it is held here while they work, rather than the render thread at the first draw.
#pragma once

#include <unordered_set>

#include "gfx/gl/shaders/workers.h"

namespace ks::gfx::gl {

class HandOver {
public:
    HandOver(const ShaderSettings& settings, CacheLists& lists, ShaderWorkers& workers)
        : settings_(settings), lists_(lists), workers_(workers) {}

    void program_set(const nvn_program& program);

private:
    void queue_program(const MachineCode& vertex, const MachineCode& fragment);
    void queue_stage(const MachineCode& code);
    void hold_game(std::int64_t backlog);

    const ShaderSettings& settings_;
    CacheLists& lists_;
    ShaderWorkers& workers_;

    std::mutex lock_;
    std::unordered_set<std::uint64_t> queued_stages_;  // by their code hashes
};

}  // namespace ks::gfx::gl
