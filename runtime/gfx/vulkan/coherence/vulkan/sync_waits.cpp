/*
 * Ties each sync to a submission serial, then answers by blocking on the stream in wait or by
 * comparing with its finished serial in poll.
 */
#include "gfx/vulkan/coherence/vulkan/sync_waits.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ks::gfx::vk {

// A sync's fence is the serial of the submission it waits for, plus one: 0 is no fence.
void SyncWaits::fence(nvn_sync& sync) {
    // If submit returns 41 the fence is 42, so wait and poll compare against 41.
    sync.fence = parts_.stream.submit() + 1;
    sync.count_fence_done();
    parts_.wake_pollers();
}

WaitResult SyncWaits::wait(const nvn_sync& sync, std::uint64_t timeout_ns) {
    const std::uint64_t serial = sync.fence;
    if (serial == 0)
        return WaitResult::failed;
    parts_.coherence.land_ready_copies();
    // A serial the stream no longer holds pending also counts as signalled.
    if (serial - 1 <= parts_.stream.done_serial() || !parts_.stream.is_pending(serial - 1))
        return WaitResult::already_signalled;
    fence_waits_.fetch_add(1, std::memory_order_relaxed);
    // The clamp keeps a huge unsigned timeout from turning negative as signed nanoseconds.
    const auto limit = std::chrono::nanoseconds(std::min<std::uint64_t>(timeout_ns, INT64_MAX));
    switch (parts_.stream.try_wait_serial(serial - 1, limit)) {
    case CommandStream::FenceWait::timed_out: return WaitResult::timeout_expired;
    case CommandStream::FenceWait::failed: return WaitResult::failed;
    case CommandStream::FenceWait::done: break;
    }
    parts_.coherence.poll();
    parts_.poll_replay();
    return WaitResult::condition_satisfied;
}

bool SyncWaits::poll(const nvn_sync& sync) {
    const std::uint64_t serial = sync.fence;
    if (serial == 0)
        return false;
    if (shut_down_)
        return true;
    if (!parts_.coherence.sync_poll(serial))
        return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return parts_.stream.done_serial() >= serial - 1;
}

void SyncWaits::shut_down() {
    // Set before the wake, so that a woken poller finds the flag.
    shut_down_ = true;
    parts_.wake_pollers();
}

}  // namespace ks::gfx::vk
