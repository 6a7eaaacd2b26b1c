#include "services/time/zones.h"

#include <algorithm>

#include "base/env.h"
#include "services/time/posix_rule.h"
#include "services/time/tzif.h"

namespace ks::time {
namespace {

constexpr std::size_t longest_location = 35;

std::optional<tz_rule> read_zone(const Path& path) {
    constexpr std::size_t largest_file = 262'143;
    Result<File> file = File::open(path);
    if (!file)
        return std::nullopt;
    Bytes bytes(std::min<std::uint64_t>(file->size().value_or(0), largest_file));
    bytes.resize(file->read(bytes).value_or(0));
    const Result<tz_rule> rule = parse_tzif(bytes);
    return rule ? std::optional(*rule) : std::nullopt;
}

}  // namespace

std::optional<tz_rule> tz_load(std::string_view location) {
    if (location.contains("..") || location.contains(':') || location.find_first_of("/\\") == 0)
        return std::nullopt;
    const Path folders[] = {path_of(env::text("KS_TZDIR").value_or("")), "../sysdata/zoneinfo",
                            platform::zoneinfo_folder()};
    for (const Path& folder : folders) {
        if (auto rule = folder.empty() ? std::nullopt : read_zone(folder / location))
            return rule;
    }
    return std::nullopt;
}

DeviceZone DeviceZone::of(const platform::LocalTimeZone& local) {
    std::optional<tz_rule> rule = tz_load(local.name);
    if (!rule)
        rule = read_zone(local.file);
    const bool named = rule && !local.name.empty() && local.name.size() <= longest_location;
    if (!rule && !extend_by_posix_rule(rule.emplace(), local.name))
        extend_by_posix_rule(*rule, "UTC0");
    return {.location = named ? local.name : "UTC", .rule = *rule};
}

const DeviceZone& device_zone() {
    [[clang::no_destroy]] static const DeviceZone zone =
        DeviceZone::of(platform::local_time_zone());
    return zone;
}

core::ResultCode LoadTimeZoneRule(tz_rule& rule, std::string_view location) {
    const std::optional<tz_rule> loaded =
        location == device_zone().location ? device_zone().rule : tz_load(location);
    if (!loaded)
        return location_not_found;
    rule = *loaded;
    return core::ResultCode::success;
}

core::ResultCode ToPosixTime(int* count, PosixTime* instants, int capacity,
                             const CalendarTime& calendar) {
    const std::vector<PosixTime> found = tz_to_instants(calendar, device_zone().rule);
    const int written = std::clamp<int>(capacity, 0, found.size());
    std::copy_n(found.begin(), written, instants);
    if (count)
        *count = written;
    return core::ResultCode::success;
}

}  // namespace ks::time
