#include "services/time/zones.h"

#include <algorithm>

#include "base/env.h"
#include "services/time/posix_rule.h"
#include "services/time/registry_rule.h"
#include "services/time/tzif.h"

namespace ks::time {
namespace {

constexpr std::size_t longest_location = 35;

std::optional<TzifZone> read_zone(const Path& path) {
    constexpr std::size_t largest_file = 262'143;
    Result<File> file = File::open(path);
    if (!file)
        return std::nullopt;
    Bytes bytes(std::min<std::uint64_t>(file->size().value_or(0), largest_file));
    bytes.resize(file->read(bytes).value_or(0));
    Result<TzifZone> zone = read_tzif(bytes);
    return zone ? std::optional(std::move(*zone)) : std::nullopt;
}

std::optional<tz_rule> continued_by_footer(std::optional<TzifZone> zone) {
    if (!zone)
        return std::nullopt;
    // Without a usable footer the last type stays in force.
    extend_by_posix_rule(zone->rule, zone->footer);
    return zone->rule;
}

// The first usable file of that name in KS_TZDIR, ../sysdata/zoneinfo or the system's folder.
std::optional<TzifZone> find_zone(std::string_view location) {
    if (location.empty() || location.contains("..") || location.contains(':') ||
        location.find_first_of("/\\") == 0)
        return std::nullopt;
    const Path folders[] = {path_of(env::text("KS_TZDIR").value_or("")), "../sysdata/zoneinfo",
                            platform::zoneinfo_folder()};
    for (const Path& folder : folders) {
        const std::optional<Path> file =
            folder.empty() ? std::nullopt : platform::zone_file(folder, location);
        if (auto zone = file ? read_zone(*file) : std::nullopt)
            return zone;
    }
    return std::nullopt;
}

}  // namespace

std::optional<tz_rule> tz_load(std::string_view location) {
    return continued_by_footer(find_zone(location));
}

tz_rule tz_load(const platform::tz_registry_record& record,
                std::optional<std::string_view> location, bool dst_disabled,
                std::int32_t total_bias) {
    std::optional<TzifZone> file = location ? find_zone(*location) : std::nullopt;
    // A clock kept from changing keeps the registry's one offset, whatever the file's changes.
    if (file && dst_disabled) {
        std::ranges::fill(file->rule.instants, 0);
        std::ranges::fill(file->rule.transition_types, 0);
        file->rule.transition_count = 0;
    }
    return merge_registry_rule(file, tz_registry_transitions(record, dst_disabled, total_bias));
}

DeviceZone DeviceZone::of(const platform::LocalTimeZone& local) {
    // The system's own rules, named or not, are the zone's.
    if (const auto& registry = local.registry) {
        const bool named = !local.name.empty() && local.name.size() <= longest_location;
        const std::string location = named ? local.name : "UTC";
        return {.location = location,
                .rule = tz_load(registry->record, location, registry->dst_disabled,
                                registry->total_bias)};
    }
    std::optional<tz_rule> rule = tz_load(local.name);
    if (!rule)
        rule = continued_by_footer(read_zone(local.file));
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

// A zone that the system knows has its rules, and one that it does not know has none. Only a
// system that cannot tell (one without a registry of zones, or without the means to find a name in
// it) leaves the zone to its file.
core::ResultCode load_named_zone(tz_rule& rule, std::string_view location,
                                 const platform::SystemZoneRules& system) {
    std::optional<tz_rule> loaded;
    if (!system.translates)
        loaded = tz_load(location);
    else if (system.record)
        loaded = tz_load(*system.record, location.substr(0, longest_location), false, 0);
    if (!loaded)
        return location_not_found;
    rule = *loaded;
    return core::ResultCode::success;
}

core::ResultCode LoadTimeZoneRule(tz_rule& rule, std::string_view location) {
    if (location == device_zone().location) {
        rule = device_zone().rule;
        return core::ResultCode::success;
    }
    const std::string name(location.substr(0, longest_location));
    return load_named_zone(rule, location, platform::registry_rules_of(name));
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
