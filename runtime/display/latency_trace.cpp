/*
 * Times what follows a button press: l1_note_poll() starts a trace when a button goes down, and
 * l1_note_frame() prints the time since then and counts the frames down to zero. The state is a
 * set of atomics without a lock.
 */
#include "display/latency_trace.h"

#include <atomic>

#include "base/env.h"
#include "core/trace.h"
#include "platform/clock.h"

namespace ks::display {
namespace {

struct Trace {
    std::atomic<std::int64_t> frames_left = 0;
    std::atomic<platform::Clock::time_point> pressed{};
    std::atomic<std::uint64_t> buttons = 0;
};
constinit Trace trace;

}  // namespace

bool l1_trace_active() { return trace.frames_left.load(std::memory_order_relaxed) > 0; }

double l1_trace_ms() {
    return std::chrono::duration<double, std::milli>(platform::Clock::now() - trace.pressed.load())
        .count();
}

void l1_note_poll(std::uint64_t buttons, std::uint64_t poll_count) {
    static const std::int64_t frames = env::integer("KS_L1_TRACE").value_or(0);
    // Only buttons that were up at the last poll count: 0x6 after 0x2 gives 0x4. The exchange
    // comes before the checks, so that a button pressed during a trace and still held doesn't
    // start another one later.
    const std::uint64_t pressed = buttons & ~trace.buttons.exchange(buttons);
    if (frames <= 0 || pressed == 0 || l1_trace_active())
        return;
    trace.pressed = platform::Clock::now();
    trace.frames_left = frames;
    core::console_write(fmt::format("display: latency trace: buttons 0x{:x} pressed at poll {}\n",
                                    pressed, poll_count));
}

void l1_note_frame() {
    if (!l1_trace_active())
        return;
    core::console_write(
        fmt::format("display: latency trace: frame done at {:.3f} ms\n", l1_trace_ms()));
    --trace.frames_left;
}

}  // namespace ks::display
