// Every zone Windows lists, by the rule built from its registry entries, against Windows's own
// conversion in that zone.
#include <algorithm>
#include <ctime>
#include <optional>

#include "core/trace.h"
#include "platform/windows/win32.h"
#include "platform/windows/zone_registry.h"
#include "services/time/selftest_checks.h"
#include "services/time/windows/zone_comparison.h"
#include "services/time/zones.h"

namespace ks::time {
namespace {

using core::buffered_printf;

using ConvertInZone = BOOL WINAPI(const DYNAMIC_TIME_ZONE_INFORMATION* zone,
                                  const SYSTEMTIME* universal, SYSTEMTIME* local);
using ListZones = DWORD WINAPI(DWORD index, DYNAMIC_TIME_ZONE_INFORMATION* zone);

// The distance between the FILETIME epoch and the POSIX one: 134,774 days of 86,400 seconds.
constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t file_time_units = 10'000'000;  // a second in 100 ns
constexpr std::int64_t half_hour = seconds_per_hour / 2;
constexpr PosixTime long_start = 631'152'000, long_end = 2'145'916'800;  // 1990 to 2038
// One minute short of three hours, so that successive samples slide through the minutes of the
// hour instead of hitting the same times each day. It makes 141,040 samples a zone over the long
// range.
constexpr std::int64_t long_step = 10'740;
// Zones whose differences are printed one by one; later ones still count as failures.
constexpr int most_reported = 13;

// Windows's conversion in one zone. Where the system lacks the one call that does it (Wine), the
// year's rules and the conversion by them do what it does.
class WindowsClock {
public:
    // A null convert selects the conversion by year; the zone is copied, so the caller may reuse
    // its structure.
    WindowsClock(const DYNAMIC_TIME_ZONE_INFORMATION& zone, ConvertInZone* convert)
        : zone_(zone), convert_(convert) {}

    // Gives nothing when a Windows call fails, which compare takes as the end of its run.
    std::optional<CivilTime> local(PosixTime instant) {
        const std::int64_t units = (instant + seconds_from_1601_to_1970) * file_time_units;
        // FILETIME holds the 64-bit count as two halves; the first cast keeps the low 32 bits.
        const FILETIME file{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
        SYSTEMTIME universal{}, local{};
        if (!FileTimeToSystemTime(&file, &universal))
            return std::nullopt;
        // Without the single call, the rules are those of the universal year, so close to New Year
        // they may belong to another year than the local date does.
        if (convert_ ? !convert_(&zone_, &universal, &local)
                     : !rules_of(universal.wYear) ||
                           !SystemTimeToTzSpecificLocalTime(&rules_, &universal, &local))
            return std::nullopt;
        return CivilTime{local.wYear, local.wMonth,  local.wDay,
                         local.wHour, local.wMinute, local.wSecond};
    }

private:
    // Keeps the rules of the last year asked for. Since compare moves forward in time, each year
    // of a run is fetched once and not for every sample. After a failure year_ is 0, which no
    // FILETIME date has, so the next call tries again.
    bool rules_of(USHORT year) {
        if (year != year_)
            year_ = GetTimeZoneInformationForYear(year, &zone_, &rules_) ? year : 0;
        return year_ == year;
    }

    DYNAMIC_TIME_ZONE_INFORMATION zone_;
    ConvertInZone* convert_;
    TIME_ZONE_INFORMATION rules_{};
    USHORT year_ = 0;
};

// The one call that converts in a zone, which Wine's kernel32 lacks.
ConvertInZone* conversion_in_zone() {
    return platform::windows::system_function<ConvertInZone>(L"kernel32.dll",
                                                             "SystemTimeToTzSpecificLocalTimeEx");
}

// All eight fields must match, the year included, as the registry's dates are compared in their
// raw form and not by the day they fall on.
bool same_date(const SYSTEMTIME& system, const platform::ZoneDate& date) {
    return system.wYear == date.year && system.wMonth == date.month &&
           system.wDayOfWeek == date.day_of_week && system.wDay == date.day &&
           system.wHour == date.hour && system.wMinute == date.minute &&
           system.wSecond == date.second && system.wMilliseconds == date.milliseconds;
}

// Compares biases and dates only; the zone names that Windows also returns play no part.
bool same_rule(const TIME_ZONE_INFORMATION& system, const platform::ZoneRegistryRule& rule) {
    return system.Bias == rule.bias && system.StandardBias == rule.standard_bias &&
           system.DaylightBias == rule.daylight_bias &&
           same_date(system.StandardDate, rule.standard_date) &&
           same_date(system.DaylightDate, rule.daylight_date);
}

// The offset in seconds east that Windows applies under these rules, found by converting the
// instant and measuring how far the local time has moved. The local time is read back as if it
// were universal, so two hours east gives 7200.
std::optional<std::int64_t> system_offset(const TIME_ZONE_INFORMATION& rules, PosixTime instant) {
    const std::int64_t units = (instant + seconds_from_1601_to_1970) * file_time_units;
    const FILETIME file{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME universal{}, local{};
    FILETIME local_file{};
    if (!FileTimeToSystemTime(&file, &universal) ||
        !SystemTimeToTzSpecificLocalTime(&rules, &universal, &local) ||
        !SystemTimeToFileTime(&local, &local_file))
        return std::nullopt;
    const std::int64_t local_units =
        (std::int64_t{local_file.dwHighDateTime} << 32) | local_file.dwLowDateTime;
    return local_units / file_time_units - seconds_from_1601_to_1970 - instant;
}

// The year is the universal one, while a zone enters its new year earlier or later by its offset.
// A day on either side covers that: 31 December 06:00 is 18 hours away and counts as near, 30
// December 06:00 is 42 hours away and does not.
bool near_new_year(PosixTime instant) {
    const std::int64_t year = civil_from_seconds(instant).year;
    const PosixTime before = seconds_from_civil({.year = year});
    const PosixTime after = seconds_from_civil({.year = year + 1});
    return std::min(instant - before, after - instant) <= seconds_per_day;
}

// Samples from start up to but not including end. A failed conversion on either side ends the run,
// and the counts then cover only the samples before it. With new_year_apart, a mismatch near New
// Year is tallied separately and is no difference, though it still adds to compared.
Window compare(WindowsClock& clock, const tz_rule& rule, PosixTime start, PosixTime end,
               std::int64_t step, bool new_year_apart) {
    Window window;
    for (PosixTime instant = start; instant < end; instant += step) {
        const std::optional<CivilTime> theirs = clock.local(instant);
        const Converted ours(instant, rule);
        if (!theirs || ours.result != core::ResultCode::success) {
            window.failed = true;
            break;
        }
        ++window.compared;
        if (*theirs == ours.calendar.civil())
            continue;
        if (new_year_apart && near_new_year(instant)) {
            ++window.near_new_year;
            continue;
        }
        ++window.differences;
        window.first = std::min(window.first.value_or(instant), instant);
    }
    return window;
}

}  // namespace

// Adapts a copy of the record where Windows's own answers show that it reads the entries
// differently. Two cases are handled: years before the first entry that follow the zone's general
// rule, and entries whose daylight and standard dates both lie in January. Each is changed only
// when Windows confirms it, so a call that fails leaves that part as it was.
platform::tz_registry_record as_the_system_reads(const platform::tz_registry_record& record,
                                                 const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
    constexpr std::int32_t first_year = 1970;
    // GetTimeZoneInformationForYear takes a pointer to non-const, hence the copy.
    DYNAMIC_TIME_ZONE_INFORMATION asked = zone;
    const auto system_rules = [&](std::int32_t year) {
        TIME_ZONE_INFORMATION rules{};
        return GetTimeZoneInformationForYear(year, &asked, &rules) ? std::optional(rules)
                                                                   : std::nullopt;
    };
    const std::int32_t years = record.last_year - record.first_year + 1;
    // The record is returned whole, without either change, if it already starts by 1970, has no
    // years, or would not fit in the table once it starts in 1970.
    if (record.first_year <= first_year || years <= 0 ||
        record.last_year - first_year >= platform::tz_registry_record::most_years)
        return record;

    platform::tz_registry_record read = record;
    const std::optional<TIME_ZONE_INFORMATION> before = system_rules(record.first_year - 1);
    // If the general rule equals the first entry there is nothing to tell apart, and the record
    // need not grow.
    if (before && same_rule(*before, record.rule) && !same_rule(*before, record.years[0])) {
        // For a record from 2007 to 2010, 37 entries are put in front for 1970 to 2006, and the
        // entry of 2007 moves to index 37.
        const std::int32_t added = record.first_year - first_year;
        read.first_year = first_year;
        std::fill_n(read.years.begin(), added, record.rule);
        std::fill_n(read.valid.begin(), added, 1);
        std::copy_n(record.years.begin(), years, read.years.begin() + added);
        std::copy_n(record.valid.begin(), years, read.valid.begin() + added);
    }
    for (std::int32_t year = record.first_year; year <= record.last_year; ++year) {
        // Indexed from read.first_year, which is 1970 if entries were added and the record's own
        // first year if not.
        platform::ZoneRegistryRule& entry = read.years[year - read.first_year];
        const bool january_summer =
            entry.daylight_date.month == 1 && entry.daylight_date.hour == 0 &&
            entry.daylight_date.minute == 0 && entry.standard_date.month == 1;
        const std::optional<TIME_ZONE_INFORMATION> rules = system_rules(year);
        // The middle of the year is far from both January dates, so the offset there shows which
        // of the two biases Windows lets stand.
        const PosixTime july = seconds_from_civil({.year = year, .month = 7});
        const std::optional<std::int64_t> offset =
            rules ? system_offset(*rules, july) : std::nullopt;
        // Biases are minutes west and the offset is seconds east, hence the sign: a bias of -180
        // and a daylight bias of -60 give 14,400. An offset that could not be found equals no
        // number, so the entry stays.
        if (january_summer && offset == -seconds_per_minute * (entry.bias + entry.daylight_bias))
            entry = {.bias = entry.bias,
                     .standard_bias = entry.daylight_bias,
                     .daylight_bias = entry.daylight_bias};
    }
    return read;
}

// Runs two comparisons on one clock: each half hour of the given year, where New Year mismatches
// count like others, and the coarser walk over the long range, where they are set apart.
ZoneComparison compare_with_windows(const DYNAMIC_TIME_ZONE_INFORMATION& zone, const tz_rule& rule,
                                    std::int64_t year) {
    WindowsClock clock(zone, conversion_in_zone());
    const Years this_year(year, year);
    return {.now = compare(clock, rule, this_year.start, this_year.end, half_hour, false),
            .later = compare(clock, rule, long_start, long_end, long_step, true)};
}

int check_system_zones() {
    const auto list = platform::windows::system_function<ListZones>(
        L"advapi32.dll", "EnumDynamicTimeZoneInformation");
    // Without the listing there is nothing to compare, which counts as one failure and not as a
    // pass.
    if (!list) {
        buffered_printf("  time zone: Windows conversion functions not found\n");
        return 1;
    }
    const std::int64_t year = civil_from_seconds(std::time(nullptr)).year;
    int failures = 0, zones = 0, reported = 0, zones_this_year = 0, zones_long = 0;
    std::int64_t compared = 0, this_year_differences = 0, long_differences = 0, near_new_year = 0;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    // The listing ends at the first index that does not return ERROR_SUCCESS, so another error
    // ends it as well.
    for (DWORD index = 0; list(index, &zone) == ERROR_SUCCESS; ++index) {
        ++zones;
        const std::string name = platform::windows::utf8(zone.TimeZoneKeyName);
        const std::optional<platform::tz_registry_record> record =
            platform::tz_registry_rules(zone.TimeZoneKeyName);
        if (!record) {
            buffered_printf("  time zone: no registry data for %s\n", name);
            ++failures;
            continue;
        }
        // The record is adapted first, so that the two readings handled there do not show up as
        // differences.
        const tz_rule rule = tz_load(as_the_system_reads(*record, zone), std::nullopt, false, 0);
        const auto [now, later] = compare_with_windows(zone, rule, year);
        failures += now.failed + later.failed;
        compared += now.compared + later.compared;
        this_year_differences += now.differences;
        long_differences += later.differences;
        near_new_year += later.near_new_year;
        zones_this_year += now.differences != 0;
        zones_long += later.differences != 0;
        // A zone adds at most 2 here, one for each range, however many samples differ; the totals
        // above keep the samples.
        const int counted = (now.differences != 0) + (later.differences != 0);
        failures += counted;
        // The increment is reached only for zones with differences, so zones that agree do not use
        // up the reports.
        if (counted != 0 && reported++ < most_reported) {
            buffered_printf(
                "  time zone: %s: %lld differences in %d, %lld in 1990..2037 (first at "
                "posix %lld); %d transitions\n",
                name, now.differences, year, later.differences,
                now.first.value_or(later.first.value_or(0)), rule.transition_count);
        }
    }
    // Names the conversion that was really used, as results from the two ways need not be read
    // alike.
    const char* compared_with = conversion_in_zone() ? "SystemTimeToTzSpecificLocalTimeEx"
                                                     : "GetTimeZoneInformationForYear and "
                                                       "SystemTimeToTzSpecificLocalTime";
    buffered_printf(
        "  time zone: %d Windows zones, %lld conversions compared with %s: %lld different in %d "
        "(%d zones), %lld different in "
        "1990..2037 (%d zones), plus %lld in 1990..2037 within one day of a 1 January (not "
        "counted: around a change of the registry entry, Windows and this rule can apply "
        "different years' entries for a few hours; the tz database agrees with either side, "
        "depending on the zone)\n",
        zones, compared, compared_with, this_year_differences, year, zones_this_year,
        long_differences, zones_long, near_new_year);
    return failures;
}

}  // namespace ks::time
