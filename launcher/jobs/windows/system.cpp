#include "launcher/jobs/system.h"

#include <windows.h>

#include <bit>

namespace ks::launcher {

unsigned processor_count() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
}

// What the user may still write, within the quota that the system keeps for them.
std::optional<std::uint64_t> free_bytes(const Path& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return available.QuadPart;
}

}  // namespace ks::launcher
