/*
 * Asks Linux for the processors this process may run on and for free disk space.
 */
#include "launcher/jobs/system.h"

#include <sched.h>
#include <sys/statvfs.h>

namespace ks::launcher {

unsigned processor_count() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::optional<std::uint64_t> free_bytes(const Path& path) {
    struct statvfs file_system{};
    if (::statvfs(path.c_str(), &file_system) != 0)
        return std::nullopt;
    // `f_bavail` leaves out blocks reserved for root and is counted in units of `f_frsize`.
    return static_cast<std::uint64_t>(file_system.f_bavail) * file_system.f_frsize;
}

}  // namespace ks::launcher
