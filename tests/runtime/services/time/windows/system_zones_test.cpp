#include <gtest/gtest.h>

#include "platform/windows/zone_rule.h"
#include "services/time/zones.h"

namespace ks::time {
namespace {

constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t file_time_units = 10'000'000;

CivilTime civil_of(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

std::optional<SYSTEMTIME> system_local_time(const TIME_ZONE_INFORMATION& rules, PosixTime instant) {
    const std::int64_t units = (instant + seconds_from_1601_to_1970) * file_time_units;
    const FILETIME file{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    SYSTEMTIME universal{}, local{};
    if (!FileTimeToSystemTime(&file, &universal) ||
        !SystemTimeToTzSpecificLocalTime(&rules, &universal, &local))
        return std::nullopt;
    return local;
}

// Each zone of the system, by the rule written from its entry of one year, shows the clock that
// the system's own conversion shows, every two hours of that year, and names its offsets.
TEST(TimeZones, TheSystemsZonesWithoutTzdataConvertAsTheSystemDoes) {
    constexpr USHORT year = 2025;
    constexpr PosixTime start = 1'735'689'600;  // 2025-01-01 00:00 UTC
    constexpr PosixTime step = 2 * 3600;
    int zones = 0;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    for (DWORD index = 0; EnumDynamicTimeZoneInformation(index, &zone) == ERROR_SUCCESS; ++index) {
        TIME_ZONE_INFORMATION rules{};
        ASSERT_TRUE(GetTimeZoneInformationForYear(year, &zone, &rules));
        DYNAMIC_TIME_ZONE_INFORMATION of_the_year{};
        of_the_year.Bias = rules.Bias;
        of_the_year.StandardBias = rules.StandardBias;
        of_the_year.DaylightBias = rules.DaylightBias;
        of_the_year.StandardDate = rules.StandardDate;
        of_the_year.DaylightDate = rules.DaylightDate;
        if (rules.StandardDate.wYear != 0 || rules.DaylightDate.wYear != 0)
            continue;  // a date of that year only, which no POSIX rule can say
        const std::string text = platform::posix_rule_of(of_the_year);
        const DeviceZone device = DeviceZone::of({.rule = text});
        EXPECT_EQ(device.location, "UTC") << text;
        int wrong = 0;
        for (PosixTime instant = start; instant < start + 365 * 86'400; instant += step) {
            CalendarTime ours{};
            CalendarAdditionalInfo info{};
            const std::optional<SYSTEMTIME> theirs = system_local_time(rules, instant);
            ASSERT_TRUE(theirs);
            ASSERT_EQ(tz_to_calendar(&ours, &info, instant, device.rule),
                      core::ResultCode::success);
            wrong += ours.civil() != civil_of(*theirs);
        }
        EXPECT_EQ(wrong, 0) << windows::utf8(zone.TimeZoneKeyName) << ": " << text;
        ++zones;
    }
    EXPECT_GT(zones, 100);
}

TEST(TimeZones, AZoneWithoutTzdataIsNamedByItsOffsets) {
    DYNAMIC_TIME_ZONE_INFORMATION sydney{.Bias = -600, .DaylightBias = -60};
    sydney.StandardDate = {.wMonth = 4, .wDayOfWeek = 0, .wDay = 1, .wHour = 3};
    sydney.DaylightDate = {.wMonth = 10, .wDayOfWeek = 0, .wDay = 1, .wHour = 2};
    DYNAMIC_TIME_ZONE_INFORMATION adelaide = sydney;
    adelaide.Bias = -570;
    DYNAMIC_TIME_ZONE_INFORMATION kept_standard = sydney;
    kept_standard.DynamicDaylightTimeDisabled = TRUE;
    const std::tuple<DYNAMIC_TIME_ZONE_INFORMATION, PosixTime, const char*> cases[] = {
        {sydney, 1'700'039'580, "+11"},  // 2023-11-15 9:13 in Sydney
        {sydney, 1'690'000'000, "+10"},  // in July
        {adelaide, 1'700'039'580, "+1030"},
        {kept_standard, 1'700'039'580, "+10"},
    };
    for (const auto& [zone, instant, name] : cases) {
        const std::string text = platform::posix_rule_of(zone);
        CalendarAdditionalInfo info{};
        ASSERT_EQ(tz_to_calendar(nullptr, &info, instant, DeviceZone::of({.rule = text}).rule),
                  core::ResultCode::success);
        EXPECT_STREQ(info.abbreviation, name) << text;
    }
}

}  // namespace
}  // namespace ks::time
