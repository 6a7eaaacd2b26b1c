/*
 * Compares the project's reading of the system's time zone files with the C library's local time.
 * For each listed zone it loads the rule, gathers instants to test, switches the system to that
 * zone and keeps the instants on which the two disagree. The result is the number of failures: an
 * empty list of zones, a file that does not load, or a zone with differences.
 */
#include <algorithm>

#include "core/trace.h"
#include "services/time/selftest_checks.h"
#include "services/time/zones.h"

namespace ks::time {

using core::buffered_printf;

// The files of the tz database against the C library, which reads the same files. An offset
// holds between transitions, so both sides of each and a sample of the rest suffice.
int check_system_zones() {
    constexpr int first_year = 1990, last_year = 2045, most_reported = 13;
    const Years years(first_year, last_year);
    const std::vector<std::string> names = platform::time_zone_names();
    std::size_t compared = 0, different = 0;
    int failures = check(!names.empty(), "the system lists no time zones (is tzdata installed?)");
    for (const std::string& name : names) {
        const std::optional<tz_rule> rule = tz_load(name);
        if (!rule) {
            buffered_printf("  time zone: no usable file for %s\n", name);
            ++failures;
            continue;
        }
        // The odd second shifts the time of day a little from one sample to the next.
        std::vector<PosixTime> instants = years.every(100 * seconds_per_day + 1);
        // The second before a transition still has the old offset, and the transition itself is
        // the first with the new one.
        for (const PosixTime transition : years.transitions_of(*rule))
            instants.insert(instants.end(), {transition - 1, transition});
        compared += instants.size();

        // Must be in place before the comparison below, which asks the system, and lasts until the
        // end of this turn of the loop.
        const platform::ScopedSystemZone zone(name);
        std::erase_if(instants, [&](PosixTime at) { return agrees_with_system(at, *rule); });
        different += instants.size();
        // A zone counts once however many instants differ. The count goes on after the printing
        // stops, and failures to load use up the same allowance.
        if (!instants.empty() && ++failures <= most_reported) {
            buffered_printf(
                "  time zone: %s: %lld differences (first at posix %lld); %d transitions\n", name,
                instants.size(), std::ranges::min(instants), rule->transition_count);
        }
    }
    buffered_printf(
        "  time zone: %d zones, %lld conversions compared with localtime: %lld different in "
        "%d..%d\n",
        names.size(), compared, different, first_year, last_year);
    return failures;
}

}  // namespace ks::time
