// The game's syncs as the command stream and the compute-written memory answer them: a fence
// marks the submission a sync waits for; a wait on the render thread blocks for it and lands
// what the GPU finished; a poll from a game thread answers without the render thread where the
// compute-written memory allows it. After the shutdown every sync reads as signalled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "gfx/model/sync.h"
#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/frames/command_stream.h"

namespace ks::gfx::vk {

struct SyncWaitParts {
    Coherence& coherence;
    CommandStream& stream;
    // The replay's own poll, after a wait finished: what the finished work lets it do.
    std::function<void()> poll_replay;
    // Wakes the game threads that poll syncs.
    std::function<void()> wake_pollers;
};

class SyncWaits {
public:
    explicit SyncWaits(SyncWaitParts parts) : parts_(std::move(parts)) {}

    // Render thread: the sync waits for everything submitted so far.
    void fence(nvn_sync& sync);
    // Render thread: waits for the sync's submission, at most `timeout_ns`. Neither a timeout
    // nor a failed wait ends the game: it hears of them from the result.
    WaitResult wait(const nvn_sync& sync, std::uint64_t timeout_ns);
    // Any thread: whether the GPU has passed the sync.
    bool poll(const nvn_sync& sync);
    // From now on every sync reads as signalled; the pollers are woken to see it.
    void shut_down();

    // Waits of game fences that had to block.
    std::uint64_t fence_waits() const { return fence_waits_.load(std::memory_order_relaxed); }

private:
    SyncWaitParts parts_;
    std::atomic<bool> shut_down_ = false;
    std::atomic<std::uint64_t> fence_waits_ = 0;
};

}  // namespace ks::gfx::vk
