/*
 * Answers the game's clock calls from the host's monotonic clock. System ticks and
 * steady_clock::now both count from that clock's own epoch, while C's clock subtracts an origin
 * fixed at its first call.
 */
#include "os/ticks.h"

#include <mutex>
#include <set>

#include "base/env.h"
#include "core/trace.h"
#include "os/handlers.h"

namespace ks::os {
namespace {

TimeSpan steady_now() { return platform::Clock::now().time_since_epoch(); }

std::int64_t get_system_tick(Ctx& c) {
    clock_caller_log("GetSystemTick", c.x[core::link_register]);
    return system_tick();
}

// C's clock, which counts from its own first call.
std::int64_t microseconds_of_run() {
    const TimeSpan now = steady_now();
    // Fixed after now is read, so the first call returns 0. The max below covers a thread that
    // read its time before another thread fixed the origin.
    static const TimeSpan origin = now;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::max(now, origin) - origin)
        .count();
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::GetSystemTick", handler<get_system_tick>},
    {"nn::os::GetSystemTickFrequency", returns<tick_frequency>},
    {"nn::os::ConvertToTimeSpan", handler<tick_to_time_span>},
    {"std::__1::chrono::steady_clock::now", handler<steady_now>},
    {"clock", handler<microseconds_of_run>},
};

}  // namespace

std::int64_t system_tick() {
    // Whole seconds apart, so that the product fits into 64 bits.
    const auto [seconds, rest] = std::div(steady_now().count(), std::nano::den);
    // 2.5 s gives 2 * 19,200,000 + 500,000,000 * 19,200,000 / 1,000,000,000 = 48,000,000.
    // Multiplied in one piece, the nanoseconds would overflow once the clock passed about 480 s.
    return seconds * tick_frequency + rest * tick_frequency / std::nano::den;
}

void clock_caller_log(const char* label, GuestAddress caller) {
    static const bool is_on = env::is_set("KS_TICK_CALLERS");
    if (!is_on)
        return;

    constexpr std::size_t most_callers = 512;
    static std::mutex mutex;
    [[clang::no_destroy]] static std::set<GuestAddress> callers;
    const std::lock_guard lock(mutex);
    // The size is tested first, so a full set takes no more callers and prints nothing.
    if (callers.size() < most_callers && callers.insert(caller).second)
        core::buffered_printf("clock caller: %s from %llx\n", label, caller);
}

core::HandlerTable tick_handlers() { return handlers; }

}  // namespace ks::os
