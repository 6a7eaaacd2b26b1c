/*
 * Finds the name and file of the local time zone, and has the C library compute local times in it.
 * The zone comes from TZ, or from /etc/localtime when TZ is not set. ScopedSystemZone replaces TZ
 * for its lifetime; the environment belongs to the whole process, so other threads see the change
 * too.
 */
#include "platform/time_zone.h"

#include <cstdlib>
#include <ctime>

#include "base/env.h"
#include "base/take.h"
#include "base/text.h"

namespace ks::platform {
namespace {

// The name is what follows "zoneinfo/" in the file's path or in the target of its link.
LocalTimeZone zone_of_file(const Path& file) {
    constexpr std::string_view folder = "zoneinfo/";
    std::error_code error;
    // A link from /etc/localtime to /usr/share/zoneinfo/Europe/Paris gives `Europe/Paris`. For a
    // file that is no link the target is empty and matches nothing, so the zone has a file but no
    // name.
    for (const std::string& path : {file.native(), std::string(read_symlink(file, error))}) {
        if (const std::size_t at = path.rfind(folder); at != std::string::npos)
            return {.name = path.substr(at + folder.size()), .file = file};
    }
    return {.file = file};
}

void set_system_zone(const std::optional<std::string>& name) {
    name ? setenv("TZ", name->c_str(), 1) : unsetenv("TZ");
    // localtime_r need not look at TZ again by itself.
    tzset();
}

}  // namespace

LocalTimeZone local_time_zone() {
    const std::string setting = env::text("TZ").value_or("/etc/localtime");
    std::string_view zone = setting;
    // TZ may be written with a leading colon, as in `:Europe/Paris`.
    take_letter(zone, ':');
    return zone.starts_with('/') ? zone_of_file(zone) : LocalTimeZone{.name = std::string(zone)};
}

// Linux keeps no registry of zones: the tzdata files are its rules.
SystemZoneRules registry_rules_of(std::string_view) { return {}; }

Path zoneinfo_folder() { return env::non_empty("TZDIR").value_or("/usr/share/zoneinfo"); }

std::optional<Path> zone_file(const Path& folder, std::string_view location) {
    return folder / location;
}

std::optional<SystemLocalTime> system_local_time(std::int64_t instant) {
    std::tm local{};
    if (!localtime_r(&instant, &local))
        return std::nullopt;
    // The C library counts years from 1900 and months from 0: 124 and 0 mean January 2024.
    return SystemLocalTime{.time = {local.tm_year + std::int64_t{1900}, local.tm_mon + 1,
                                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec},
                           .day_of_week = local.tm_wday,
                           .day_of_year = local.tm_yday,
                           .is_dst = local.tm_isdst > 0};
}

// The old setting is saved before the change; if TZ was unset, the destructor unsets it again.
ScopedSystemZone::ScopedSystemZone(const std::string& name) : previous_(env::text("TZ")) {
    set_system_zone(name);
}

ScopedSystemZone::~ScopedSystemZone() { set_system_zone(previous_); }

}  // namespace ks::platform
