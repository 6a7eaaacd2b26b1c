/*
 * Adds up one thread's sleeps by frame and returns text for those worth reporting. A frame is
 * described only when the thread next sleeps in another frame, so the last one stays unreported.
 * The line limits are shared by all threads through atomic counters.
 */
#include "os/sleep_log.h"

#include "core/printf.h"

namespace ks::os {
namespace {

// Earlier frames belong to loading, where long sleeps are expected.
constexpr std::uint64_t first_reported_frame = 1901;

constexpr SleepLog::Milliseconds long_in_a_frame{8.0};
constexpr SleepLog::Milliseconds late{2.0};

}  // namespace

std::string SleepLog::add(std::uint64_t frame, Milliseconds asked, Milliseconds slept,
                          bool on_timer) {
    std::string lines;
    if (frame != totals_.frame) {
        // The finished frame must be described before its totals are cleared.
        lines = describe_frame();
        totals_ = {.frame = frame};
    }
    ++totals_.count;
    totals_.asked += asked;
    totals_.longest_asked = std::max(totals_.longest_asked, asked);
    totals_.slept += slept;

    // The allowance is tested last, so that only late sleeps use it up. Asked 5 ms and slept 7.5
    // is late; 6.9 is not. Loading frames are included.
    if (slept - asked > late && allowance_.late_lines-- > 0) {
        lines += core::string_printf(
            "sleep_log: frame %lld, thread %lu: asked %.3f ms, slept %.3f ms (%s)\n", frame,
            thread_, asked.count(), slept.count(), on_timer ? "high-resolution timer" : "Sleep");
    }
    return lines;
}

std::string SleepLog::describe_frame() {
    if (totals_.frame < first_reported_frame || totals_.slept <= long_in_a_frame ||
        allowance_.frame_lines-- <= 0)
        return {};
    return core::string_printf(
        "sleep_log: frame %lld, thread %lu: %lld sleeps in the frame, asked %.3f ms in all "
        "(longest asked %.3f), slept %.3f ms\n",
        totals_.frame, thread_, totals_.count, totals_.asked.count(), totals_.longest_asked.count(),
        totals_.slept.count());
}

}  // namespace ks::os
