// Where the system keeps its time zones, and which of them is the user's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "base/files.h"

namespace ks::platform {

// Any of these may be empty.
struct LocalTimeZone {
    std::string name;  // an IANA name or, where no zone has that name, a POSIX TZ rule
    Path file;         // in TZif format
    // The system's own rules of the zone as a POSIX TZ rule, for a zone that no file describes:
    // Windows keeps them in the registry.
    std::string rule;
};

LocalTimeZone local_time_zone();

// The folder of TZif files, by IANA name.
Path zoneinfo_folder();

// The names of the zones that have differed from each other since 1970.
std::vector<std::string> time_zone_names();

struct SystemLocalTime {
    CivilTime time;
    int day_of_week, day_of_year;
    bool is_dst;
};

// The C library's own conversion, to check ours against.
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
