// The game's sleeps. The shortest spin, because a timer would stretch them.
#include <thread>

#include "base/env.h"
#include "core/trace.h"
#include "os/deadline.h"
#include "os/handlers.h"
#include "os/sleep_log.h"
#include "os/spin.h"

namespace ks::os {
namespace {

struct SleepSettings {
    std::chrono::duration<double, std::micro> longest_spin{
        env::integer("KS_SHORT_SLEEP_US").value_or(200)};
    bool log = env::integer("KS_SLEEP_LOG").value_or(0) != 0;
};

// The deadline is fixed before the first yield, so time given to other threads counts towards the
// span.
void spin_for(TimeSpan span) { spin_until(platform::deadline_after(span)); }

void logged_sleep(TimeSpan span) {
    // One allowance for all threads, but a log for each, so the frame totals need no lock.
    static SleepLog::Allowance allowance;
    thread_local SleepLog log(platform::current_thread_id(), allowance);
    const auto start = platform::Clock::now();
    platform::sleep_for(span);
    // The text is empty for most short and punctual sleeps. Without the frame hook each sleep
    // counts as frame 0, and no frame line is printed.
    core::console_write(log.add(hooks().nvn_frame_number(), span, platform::Clock::now() - start,
                                platform::last_sleep_was_timed()));
}

void sleep_thread(TimeSpan span) {
    static const SleepSettings settings;
    // Zero and negative spans come here whatever KS_SHORT_SLEEP_US says, and amount to one yield.
    // Sleeps this short are never logged.
    if (span <= TimeSpan::zero() || span <= settings.longest_spin)
        spin_for(span);
    else if (settings.log)
        logged_sleep(span);
    else
        platform::sleep_for(span);
}

void libcxx_sleep_for(const TimeSpan& span) {
    if (span <= TimeSpan::zero())
        std::this_thread::yield();
    else
        platform::sleep_until(deadline_after(span));
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::SleepThread", handler<sleep_thread>},
    {"std::__1::this_thread::sleep_for", handler<libcxx_sleep_for>},
};

}  // namespace

core::HandlerTable sleep_handlers() { return handlers; }

}  // namespace ks::os
