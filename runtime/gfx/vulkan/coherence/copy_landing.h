// Lands the compute-written ranges' pending GPU copies once every slot was waited for, then wakes
// the game threads that poll syncs, which a pending copy kept waiting. A wait for all GPU work made
// inside the coherence's own calls leaves the landing to them.
#pragma once

#include <functional>
#include <utility>

#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/frames/frame_listener.h"

namespace ks::gfx::vk {

class CopyLanding final : public FrameListener {
public:
    CopyLanding(Coherence& coherence, std::function<void()> wake_pollers)
        : coherence_(coherence), wake_pollers_(std::move(wake_pollers)) {}
    void all_waited() override {
        if (coherence_.held_here())
            return;
        coherence_.land_ready_copies();
        wake_pollers_();
    }

private:
    Coherence& coherence_;
    const std::function<void()> wake_pollers_;
};

}  // namespace ks::gfx::vk
