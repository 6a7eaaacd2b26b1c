// What this process has taken of the machine since it started, for reports of a stall.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::platform {

struct ProcessUsage {
    std::uint64_t page_faults = 0;  // of every kind: Windows does not tell those that read the disk
    double processor_ms = 0;        // user and system time of all threads
};

// Nothing when the system does not say.
std::optional<ProcessUsage> process_usage();

}  // namespace ks::platform
