#include "launcher/jobs/system.h"

#include <windows.h>

#include <algorithm>

namespace ks::launcher {

// Every group's, so that a machine with more than 64 processors counts them all.
unsigned processor_count() {
    return std::max<unsigned>(1, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// What the user may still write, within the quota that the system keeps for them.
std::optional<std::uint64_t> free_bytes(const Path& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

}  // namespace ks::launcher
