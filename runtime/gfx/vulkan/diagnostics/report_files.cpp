/*
 * Makes the path and the time stamp for diagnostic reports from the running program's path and the
 * system clock.
 */
#include "gfx/vulkan/diagnostics/report_files.h"

#include <ctime>

#include "base/process.h"
#include "core/printf.h"
#include "platform/time_zone.h"

namespace ks::gfx::vk {

std::filesystem::path named_after_program(const char* ending) {
    std::filesystem::path path = own_program_path();
    // Only the last extension goes, and += adds no separator: "game.exe" with "_freeze.txt"
    // becomes "game_freeze.txt".
    path.replace_extension();
    path += ending;
    return path;
}

std::string local_time_text() {
    const auto local = platform::system_local_time(std::time(nullptr));
    // If the local time cannot be had, a default CivilTime is printed instead.
    const CivilTime time = local ? local->time : CivilTime{};
    return core::string_printf("%04lld-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                               time.hour, time.minute, time.second);
}

}  // namespace ks::gfx::vk
