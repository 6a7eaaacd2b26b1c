// The host's record of a sync, and the events that live in the game's memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "gfx/model/attachment.h"

namespace ks::gfx {

enum class WaitResult : std::uint32_t {
    already_signalled,
    condition_satisfied,
    timeout_expired,
    failed,  // also when the sync has no fence
};

// The record outlives the sync, so a command list may always look at `finalized`.
struct nvn_sync {
    // A renderer that offers sync_poll keeps here what it needs to answer; 0 while unfenced.
    std::atomic<std::uint64_t> fence = 0;
    std::atomic<bool> finalized = false;
    std::atomic<std::uint32_t> fences_requested = 0;
    std::atomic<std::uint32_t> fences_done = 0;

    // A list with a fence ran more often than it was recorded, so the counts prove nothing.
    std::atomic<bool> overrun = false;

    Attachment attachment;  // the renderer's; emptied on the render thread after sync_finalize

    // For a renderer that offers sync_poll, after it has stored the new `fence`.
    void count_fence_done() {
        if (++fences_done > fences_requested)
            overrun = true;
    }

    bool fenced() const { return !finalized && !overrun && fences_requested != 0; }
    bool all_fences_run() const { return fenced() && fences_requested == fences_done; }
};

// An event is a 32-bit value at a guest address.
inline std::atomic_ref<std::uint32_t> event_value(std::uint64_t address) {
    return std::atomic_ref(*reinterpret_cast<std::uint32_t*>(address));
}

inline constexpr std::uint32_t event_mode_add = 1;  // otherwise a signal writes its value

// What an event holds after a signal of this mode and value.
constexpr std::uint32_t signalled_value(std::uint32_t held, std::uint32_t mode,
                                        std::uint32_t value) {
    return mode == event_mode_add ? held + value : value;
}

inline void signal_event(std::uint64_t address, std::uint32_t mode, std::uint32_t value) {
    if (mode == event_mode_add)
        event_value(address) += value;
    else
        event_value(address) = value;
}

// What ReportCounter and ReportValue write.
struct CounterReport {
    std::uint64_t value;
    std::uint64_t timestamp;
};

}  // namespace ks::gfx
