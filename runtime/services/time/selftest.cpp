/*
 * Tests the time zone code against the system's conversions and against fixed expectations, and
 * adds up the failures. tz_selftest runs the system's zones, then the device's zone, then a rule
 * loaded by name. For the device's zone, the current year is walked in half hours, each converted
 * to a calendar time and back, and the year's transitions are then held against what that walk
 * counted. The helpers outside the unnamed namespace are shared with the check of the system's
 * zones.
 */
#include <algorithm>
#include <ctime>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"
#include "services/time/selftest_checks.h"
#include "services/time/time_service.h"
#include "services/time/zones.h"

namespace ks::time {

using core::buffered_printf;
using core::ResultCode;

// Gives 1 for a failure and 0 otherwise, so that callers can simply add the results; a check that
// holds prints nothing.
int check(bool holds, std::string_view text) {
    if (!holds)
        buffered_printf("  FAIL time zone: %s\n", text);
    return !holds;
}

std::vector<PosixTime> Years::every(std::int64_t step) const {
    std::vector<PosixTime> instants;
    for (PosixTime instant = start; instant < end; instant += step)
        instants.push_back(instant);
    return instants;
}

// Takes in a transition at start and leaves out one at end, so adjoining years never share one.
// The span points into the rule, which must outlive it.
std::span<const PosixTime> Years::transitions_of(const tz_rule& rule) const {
    return {std::ranges::lower_bound(rule.transitions(), start),
            std::ranges::lower_bound(rule.transitions(), end)};
}

bool agrees_with_system(PosixTime instant, const tz_rule& rule) {
    const Converted ours(instant, rule);
    const auto theirs = platform::system_local_time(instant);
    // A failed conversion on either side counts as disagreement, and theirs is read only once it
    // is known to hold a value.
    return ours.result == ResultCode::success && theirs && theirs->time == ours.calendar.civil() &&
           theirs->day_of_week == ours.info.day_of_week &&
           theirs->day_of_year == ours.info.day_of_year && theirs->is_dst == ours.info.is_dst;
}

namespace {

using core::string_printf;

constexpr std::int64_t half_hour = seconds_per_hour / 2;

// Writes the default type on the first line and then a line for each transition: instant, offset,
// DST flag and abbreviation, such as "100 7200 1 CEST". The default type must lie within the
// table, as it is used as an index here.
int dump_rule(const DeviceZone& zone, const Path& path) {
    const tz_rule& rule = zone.rule;
    const auto describe = [&](const LocalTimeType& type) {
        return string_printf("%d %d %s\n", type.utc_offset, type.is_dst, rule.abbreviation(type));
    };
    std::string text = zone.location + " default " + describe(rule.types[rule.default_type]);
    for (const PosixTime instant : rule.transitions())
        text += string_printf("%lld %s", instant, describe(rule.type_at(instant)));
    return check(write_text(path, text).has_value(), "KS_TZ_DUMP could not be written");
}

std::vector<PosixTime> device_instants(const CalendarTime& calendar) {
    PosixTime instants[2];
    // Starts at 0 so that a call which leaves it alone yields no instants.
    int count = 0;
    ToPosixTime(&count, instants, std::size(instants), calendar);
    return {instants, instants + count};
}

// The first two count half hours, not events: a fall back of one hour on a half-hour boundary
// makes 4 ambiguous ones, two calendar times seen twice each. An ambiguous half hour can still be
// equal, as its own instant need only occur once among the two.
struct YearCounts {
    int equal = 0, ambiguous = 0, gaps = 0;
};

int check_device_year(const tz_rule& rule, const Years& year, YearCounts& counts) {
    const std::vector<PosixTime> half_hours = year.every(half_hour);
    for (const PosixTime instant : half_hours) {
        const std::vector<PosixTime> back = device_instants(Converted(instant, rule).calendar);
        counts.equal += agrees_with_system(instant, rule) && std::ranges::count(back, instant) == 1;
        counts.ambiguous += back.size() == 2;
    }
    int failures = check(
        counts.equal == std::ssize(half_hours),
        "ToCalendarTime / ToPosixTime of the PC's zone differ from the C runtime's localtime");

    bool falls_back = false;
    for (const PosixTime transition : year.transitions_of(rule)) {
        // The second before a transition still has the old offset, since the new one applies from
        // the transition itself.
        const std::int32_t before = rule.type_at(transition - 1).utc_offset;
        const std::int32_t after = rule.type_at(transition).utc_offset;
        falls_back |= after < before;
        if (after <= before)
            continue;
        ++counts.gaps;
        // The old offset carried one minute past the transition gives a time the clocks never
        // show. Going from 3600 to 7200 at 01:00 UTC, it is 02:01, and the clocks jump from 02:00
        // to 03:00.
        const CivilTime skipped = civil_from_seconds(transition + before + seconds_per_minute);
        failures += check(device_instants(CalendarTime::of(skipped)).empty(),
                          "a calendar time inside the spring-forward gap must give 0 results");
    }
    // Checked both ways: a fall back must produce ambiguous half hours, and without one there must
    // be none.
    return failures + check(falls_back == (counts.ambiguous != 0),
                            "fall-back hour (2 results) / gap (0 results) not found where the zone "
                            "has transitions");
}

int check_device_zone() {
    const DeviceZone& zone = device_zone();
    const tz_rule& rule = zone.rule;
    int failures = 0;
    if (const auto path = env::path("KS_TZ_DUMP"))
        failures += dump_rule(zone, *path);

    const auto [now, info, result] = Converted(std::time(nullptr), rule);
    YearCounts counts;
    failures += check_device_year(rule, Years(now.year, now.year), counts);
    const std::string_view abbreviation = info.abbreviation;
    failures += check(!abbreviation.empty() && abbreviation != "LOC", "zone abbreviation");

    std::string names(rule.text.data(), rule.text_length);
    // The names are separated by their terminators, which would end the printed text after the
    // first one.
    std::ranges::replace(names, '\0', ' ');
    buffered_printf(
        "  time zone: location %s, now %04d-%02d-%02d %02d:%02d:%02d %s (UTC%+d s, dst %d); rule: "
        "%d transitions, %d types, names %s; %lld half hours of %d equal to localtime, %lld with "
        "two instants, %lld gap checks\n",
        zone.location, now.year, now.month, now.day, now.hour, now.minute, now.second, abbreviation,
        info.utc_offset, info.is_dst, rule.transition_count, rule.type_count, trim(names),
        counts.equal, now.year, counts.ambiguous, counts.gaps);
    return failures;
}

int check_loaded_rule() {
    // 2023-11-14 22:13:20 UTC, so nine hours east it is already Wednesday the 15th, 07:13:20.
    constexpr PosixTime instant = 1'700'000'000;
    tz_rule rule{};
    int failures = check(LoadTimeZoneRule(rule, "Asia/Tokyo") == ResultCode::success,
                         "LoadTimeZoneRule(Asia/Tokyo)");
    const auto [calendar, info, result] = Converted(instant, rule);
    failures +=
        check(calendar.civil() == CivilTime{2023, 11, 15, 7, 13, 20} &&
                  info.utc_offset == 9 * seconds_per_hour && !info.is_dst && info.day_of_week == 3,
              "Tokyo conversion with a loaded rule");
    buffered_printf("  time zone: Asia/Tokyo rule: abbreviation %s\n", info.abbreviation);

    // More than the 128 types a rule can hold, so is_sound fails on the counts before the tables
    // are looked at. The expected 0x70c74 is 116 + 902 * 512.
    rule.type_count = 200;
    failures += check(Converted(instant, rule).result == rule_is_damaged,
                      "a rule with too many types must be refused (0x70c74)");
    return failures + check(LoadTimeZoneRule(rule, "Mars/Phobos") == location_not_found,
                            "LoadTimeZoneRule of an unknown location must give 0x7ba74");
}

}  // namespace

int tz_selftest(Ctx&) {
    int failures = check_system_zones();
    failures += check_device_zone();
    return failures + check_loaded_rule();
}

}  // namespace ks::time
