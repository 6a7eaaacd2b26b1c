// A Windows zone's rules as the registry keeps them, by the zone's key name ("Tokyo Standard
// Time"), and the same record made from what the system says of a zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "platform/time_zone.h"
#include "platform/windows/win32.h"

namespace ks::platform {

// The values that the zones' keys hold, by the key's path under HKEY_LOCAL_MACHINE and the
// value's name. Tests hand values of their own.
class ZoneValues {
public:
    virtual ~ZoneValues() = default;

    // None where the value is missing or of another type.
    virtual std::optional<std::uint32_t> number(const std::wstring& key,
                                                const std::wstring& name) const = 0;
    virtual std::optional<Bytes> bytes(const std::wstring& key, const std::wstring& name) const = 0;
};

// The system's registry.
const ZoneValues& system_zone_values();

// None when the zone has no "TZI" value of 44 bytes. Yearly values that are missing or not 44
// bytes are marked not valid; a range of years that is not one (no "LastEntry", the last year
// before the first, 160 years or more) leaves none.
std::optional<tz_registry_record> tz_registry_rules(
    std::wstring_view key, const ZoneValues& values = system_zone_values());

// The zone's own rule, with no yearly values.
tz_registry_record registry_record_of(const DYNAMIC_TIME_ZONE_INFORMATION& zone);

// The user's zone by its IANA name ("UTC" where ICU cannot tell) and the system's account of it,
// if the system could give one: without it the name's own file is all there is.
LocalTimeZone local_zone_of(std::string name, const DYNAMIC_TIME_ZONE_INFORMATION* zone,
                            const ZoneValues& values = system_zone_values());

}  // namespace ks::platform
