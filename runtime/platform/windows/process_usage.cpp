/*
 * Reports the page faults and processor time of this process so far, or nothing when either query
 * fails.
 */
#include "platform/process_usage.h"

#include "platform/windows/win32.h"

#include <psapi.h>

namespace ks::platform {

std::optional<ProcessUsage> process_usage() {
    FILETIME created, ended, system, user;
    PROCESS_MEMORY_COUNTERS counters{.cb = sizeof counters};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &system, &user) ||
        !GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return std::nullopt;
    // FILETIME counts in 100 ns.
    const auto ms = [](const FILETIME& time) {
        // Joins the halves into one 64-bit count; 10,000 steps make a millisecond, so a count of
        // 25,000 gives 2.5.
        return static_cast<double>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) /
               10'000;
    };
    // Processor time adds up over all threads, so it can grow faster than the clock.
    return ProcessUsage{.page_faults = counters.PageFaultCount,
                        .processor_ms = ms(user) + ms(system)};
}

}  // namespace ks::platform
