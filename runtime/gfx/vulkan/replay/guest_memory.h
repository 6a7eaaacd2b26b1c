// The commands that change buffer memory, made on the CPU in guest memory when the replay meets
// them, so that later draws and the game's threads see them in command order. What compute wrote
// on the GPU is made current first, through the coherence object.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/model/commands.h"
#include "gfx/vulkan/coherence/coherence.h"

namespace ks::gfx::vk {

struct GuestMemoryCounters {
    std::uint64_t copies = 0, gpu_copies = 0, updates = 0, clears = 0;
};

class GuestMemoryCommands {
public:
    // `written` is told of each range written, for the caches of guest memory.
    GuestMemoryCommands(Coherence& coherence,
                        std::function<void(std::uint64_t, std::uint64_t)> written)
        : coherence_(coherence), written_(std::move(written)) {}

    void copy(const cmd::CopyBufferToBuffer& copy);
    void update(const cmd::UpdateUniformBuffer& update);
    void clear(const cmd::ClearBuffer& clear);

    const GuestMemoryCounters& counters() const { return counters_; }

private:
    Coherence& coherence_;
    std::function<void(std::uint64_t, std::uint64_t)> written_;
    GuestMemoryCounters counters_;
};

}  // namespace ks::gfx::vk
