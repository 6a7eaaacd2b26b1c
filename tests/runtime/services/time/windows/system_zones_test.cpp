#include <gmock/gmock.h>

#include "platform/windows/zone_registry.h"
#include "services/time/selftest_checks.h"
#include "services/time/windows/zone_comparison.h"
#include "services/time/zones.h"
#include "tests/runtime/services/time/zone_files.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::time {
namespace {

constexpr std::int64_t year = 2025;

std::optional<DYNAMIC_TIME_ZONE_INFORMATION> system_zone(std::wstring_view key) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    for (DWORD index = 0; EnumDynamicTimeZoneInformation(index, &zone) == ERROR_SUCCESS; ++index) {
        if (key == zone.TimeZoneKeyName)
            return zone;
    }
    return std::nullopt;
}

// The summary names the conversion that was made: Wine's kernel32 lacks the one call for it.
TEST(TimeZonesOnWindows, EveryZoneTheSystemListsConvertsAsTheSystemDoes) {
    const bool in_one_call = GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                            "SystemTimeToTzSpecificLocalTimeEx") != nullptr;
    const test::Ending ending = test::ending_of([] { std::_Exit(check_system_zones()); });
    EXPECT_EQ(ending.code, 0) << ending.console;
    EXPECT_THAT(ending.console,
                testing::ContainsRegex(fmt::format(
                    "time zone: \\d+ Windows zones, \\d+ conversions compared with {}: 0 different "
                    "in \\d+ \\(0 zones\\), 0 different in 1990..2037 \\(0 zones\\), plus \\d+ in "
                    "1990..2037 within one day of a 1 January",
                    in_one_call ? "SystemTimeToTzSpecificLocalTimeEx"
                                : "GetTimeZoneInformationForYear and "
                                  "SystemTimeToTzSpecificLocalTime")));
}

// The same zones' rules with their summer starting a week late, north and south.
TEST(TimeZonesOnWindows, ARuleWithAWrongWeekDiffersFromTheSystem) {
    for (const wchar_t* key : {L"W. Europe Standard Time", L"AUS Eastern Standard Time"}) {
        const std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone = system_zone(key);
        ASSERT_TRUE(zone);
        platform::tz_registry_record record =
            as_the_system_reads(platform::tz_registry_rules(key).value(), *zone);
        const ZoneComparison right =
            compare_with_windows(*zone, tz_load(record, {}, false, 0), year);
        EXPECT_EQ(right.now.differences + right.later.differences, 0);
        EXPECT_GT(right.now.compared, 17'000);

        std::uint16_t& week = record.rule.daylight_date.day;
        week = week == 5 ? 4 : week + 1;
        for (std::size_t slot = 0; slot < record.valid.size(); ++slot)
            record.years[slot] = record.rule;
        const ZoneComparison wrong =
            compare_with_windows(*zone, tz_load(record, {}, false, 0), year);
        EXPECT_GT(wrong.now.differences, 0) << windows::utf8(key);
        EXPECT_GT(wrong.later.differences, 0) << windows::utf8(key);
    }
}

// Without the system's ICU the zone is "UTC" by name, and the file of that name has no changes;
// the rules are still the system's. Wine takes the system's zone from TZ, which these cases run
// with: Europe/Berlin.
TEST(TimeZonesOnWindows, TheDevicesRulesAreTheSystemsEvenWithoutItsIcu) {
    const test::Scratch folder;
    folder.write("UTC", test::tzif_file({}, {{0, false, "UTC"}}, "UTC0"));
    const test::ScopedEnv zones("KS_TZDIR", text_of(folder.path()));
    const test::Ending ending = test::ending_of([] {
        DYNAMIC_TIME_ZONE_INFORMATION own{};
        if (GetDynamicTimeZoneInformation(&own) == TIME_ZONE_ID_INVALID)
            std::_Exit(1);
        const DeviceZone device = DeviceZone::of(platform::local_time_zone());
        // 1970 too: the registry's first change comes in its spring.
        std::int64_t differences = 0, compared = 0;
        for (const std::int64_t in : {std::int64_t{1970}, year}) {
            const ZoneComparison comparison = compare_with_windows(own, device.rule, in);
            differences += comparison.now.differences;
            compared += comparison.now.compared;
        }
        std::printf("bias %ld, %s: %lld of %lld differ\n", own.Bias, device.location.c_str(),
                    differences, compared);
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(ending.code, 0);
    EXPECT_THAT(ending.console, testing::MatchesRegex("bias -60, .+: 0 of \\d+ differ\n"));
}

// A registry that has no zones at all.
class NoZoneValues final : public platform::ZoneValues {
public:
    std::optional<std::uint32_t> number(const std::wstring&, const std::wstring&) const override {
        return std::nullopt;
    }
    std::optional<Bytes> bytes(const std::wstring&, const std::wstring&) const override {
        return std::nullopt;
    }
};

// Where the system cannot describe the user's zone, ICU's name still gives the zone its file;
// where the registry lacks the zone's key, the system's account of the zone gives its rules.
TEST(TimeZonesOnWindows, TheDevicesZoneKeepsWhatTheSystemCouldTell) {
    const test::ZoneFolder folder({"Asia/Tokyo"});
    const DeviceZone named = DeviceZone::of(platform::local_zone_of("Asia/Tokyo", nullptr));
    EXPECT_EQ(named.location, "Asia/Tokyo");
    EXPECT_EQ(named.rule.type_at(1'700'000'000).utc_offset, 9 * seconds_per_hour);

    const DYNAMIC_TIME_ZONE_INFORMATION sydney = system_zone(L"AUS Eastern Standard Time").value();
    const DeviceZone unlisted =
        DeviceZone::of(platform::local_zone_of("UTC", &sydney, NoZoneValues()));
    const ZoneComparison comparison = compare_with_windows(sydney, unlisted.rule, year);
    EXPECT_EQ(comparison.now.differences, 0);
    EXPECT_GT(comparison.now.compared, 17'000);
}

}  // namespace
}  // namespace ks::time
