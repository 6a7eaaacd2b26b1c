/*
 * Sums minor and major page faults, and user and kernel processor time, for the whole process
 * since it started.
 */
#include "platform/process_usage.h"

#include <sys/resource.h>

namespace ks::platform {

std::optional<ProcessUsage> process_usage() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    const auto ms = [](const timeval& time) {
        // For example, 2 s and 500000 microseconds give 2500 ms.
        return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_usec) / 1000;
    };
    return ProcessUsage{
        .page_faults = static_cast<std::uint64_t>(usage.ru_minflt + usage.ru_majflt),
        .processor_ms = ms(usage.ru_utime) + ms(usage.ru_stime)};
}

}  // namespace ks::platform
