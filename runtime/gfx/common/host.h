// What the device and the front end need of the rest of the host: the frame pacer, the profilers
// and the input player. Start-up connects them. As it stands, this is a host that has none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/thread.h"

namespace ks::gfx {

class Host {
public:
    virtual ~Host() = default;

    virtual int frame_rate() const { return 60; }

    // The frame pacer, called on the game's threads.
    virtual void set_present_interval(int) {}
    virtual int present_interval() const { return 1; }
    virtual void count_submit() {}
    virtual void count_present_call() {}
    virtual void note_acquire() {}
    virtual void wait_unsynced_present() {}
    virtual bool wait_for_tick() { return false; }  // whether it held the thread
    virtual bool early_present_begin() { return false; }
    virtual void plan_present() {}  // for a renderer with paced presents: at which refresh
    virtual bool pipe_default() const { return true; }
    virtual void frame_done() {}

    // Milliseconds into the latency trace, while one is being printed.
    virtual std::optional<double> latency_trace_ms() const { return std::nullopt; }

    virtual void hitch_register_render_thread() {}
    virtual void hitch_note_waiting_render(bool /*waiting*/) {}
    virtual void hitch_frame_end(std::int64_t /*frame*/, double /*ms*/, bool /*dispatched*/) {}

    virtual std::optional<std::string> guest_thread_name(platform::ThreadId) const { return {}; }

    virtual void note_frame_draws(std::int64_t) {}
};

}  // namespace ks::gfx
