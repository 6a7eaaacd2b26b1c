// Where the system keeps its time zones, and which of them is the user's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "base/files.h"

namespace ks::platform {

// A date of a zone's rule as Windows stores it (a SYSTEMTIME). With a year it is that day of that
// year only; without, `day` is the week of the month (5 the last) of the weekday `day_of_week`.
struct ZoneDate {
    std::uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};

// A zone's "TZI" registry value. Biases are minutes west of UTC; the local time is -(bias +
// standard_bias) or -(bias + daylight_bias) minutes east.
struct ZoneRegistryRule {
    std::int32_t bias, standard_bias, daylight_bias;
    ZoneDate standard_date;  // daylight time ends
    ZoneDate daylight_date;  // daylight time starts
};

// A Windows zone's rules: its own, and those of single years ("Dynamic DST").
struct tz_registry_record {
    static constexpr int most_years = 160;

    ZoneRegistryRule rule;
    std::int32_t first_year, last_year;              // 0 when there are none
    std::array<ZoneRegistryRule, most_years> years;  // from first_year on
    std::array<std::uint8_t, most_years> valid;
};

static_assert(sizeof(ZoneRegistryRule) == 44 && sizeof(tz_registry_record) == 7252);

// What the system says of the device's zone where it keeps the zone's rules itself.
struct RegistryZone {
    tz_registry_record record;
    bool dst_disabled;        // the user turned off the automatic changes of the clock
    std::int32_t total_bias;  // of standard time, minutes west
};

// Any of these may be empty.
struct LocalTimeZone {
    std::string name;  // an IANA name or, where no zone has that name, a POSIX TZ rule
    Path file;         // in TZif format
    std::optional<RegistryZone> registry;  // Windows's rules of the zone
};

// What the system says of the zone of an IANA name.
struct SystemZoneRules {
    // False where the system cannot turn IANA names into zones of its own (Linux, which keeps no
    // registry of zones; a Windows without its ICU): the zone's file is all there is then.
    bool translates = false;
    std::optional<tz_registry_record> record;  // the zone's rules, where the system knows it
};

SystemZoneRules registry_rules_of(std::string_view iana_name);

LocalTimeZone local_time_zone();

// The folder of TZif files, by IANA name.
Path zoneinfo_folder();

// The path of the zone's file in a folder of TZif files, as the system writes it; none when the
// system could not open a path that long.
std::optional<Path> zone_file(const Path& folder, std::string_view location);

// The names of the zones that have differed from each other since 1970.
std::vector<std::string> time_zone_names();

struct SystemLocalTime {
    CivilTime time;
    int day_of_week, day_of_year;
    bool is_dst;
};

// The system's own conversion in its zone, to check ours against: the C library's on Linux,
// Windows's own (by the rules of the instant's year) on Windows.
std::optional<SystemLocalTime> system_local_time(std::int64_t instant);

// Makes system_local_time use another zone while the object lives. It changes the environment,
// which no other thread may read meanwhile.
class ScopedSystemZone {
public:
    explicit ScopedSystemZone(const std::string& name);
    ScopedSystemZone(const ScopedSystemZone&) = delete;
    ~ScopedSystemZone();

private:
    std::optional<std::string> previous_;
};

}  // namespace ks::platform
