/*
 * Feeds arbitrary bytes to the zone file parser and aborts when a rule that it accepts cannot
 * convert one fixed instant.
 */
#include <cstdlib>

#include "services/time/tzif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ks::time;
    if (const auto rule = parse_tzif({data, size})) {
        CalendarTime calendar;
        if (tz_to_calendar(&calendar, nullptr, 1'700'000'000, *rule) !=
            ks::core::ResultCode::success)
            std::abort();
        tz_to_instants(calendar, *rule);
    }
    return 0;
}
