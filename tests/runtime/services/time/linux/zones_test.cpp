// What Linux itself says of zones: the TZ variable, the link /etc/localtime, the C library's own
// conversion, and every zone of its tzdata folder in the self-test.
#include <gmock/gmock.h>

#include "services/time/time_service.h"
#include "services/time/zones.h"
#include "tests/runtime/services/time/zone_files.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::time {
namespace {

Bytes system_zone_file(const char* name) {
    return test::must(read_file(platform::zoneinfo_folder() / name));
}

TEST(TimeZones, RulesGivenInTzAgreeWithTheHostLibrary) {
    for (const char* text : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30<+0430>,J79/24,J263/24",
                             "AAA3BBB1:30,300/-2,59/26:15:10", "JST-9"}) {
        // A TZ that spells out rules names no zone, so the location falls back to UTC while the
        // rule still follows the text.
        const DeviceZone zone = DeviceZone::of({.name = text});
        EXPECT_EQ(zone.location, "UTC");
        // Puts the C library on the same text for as long as the instants are compared.
        const platform::ScopedSystemZone system(text);
        for (const PosixTime instant : test::instants_around_changes(zone.rule)) {
            // Adding the offset and then converting as if in UTC gives the local time.
            EXPECT_TRUE(civil_from_seconds(instant + zone.rule.type_at(instant).utc_offset) ==
                        platform::system_local_time(instant)->time)
                << text << " at " << instant;
        }
    }
    // Summer ends at 25:00 on 31 December in daylight time, which is 0:00 standard time on 1
    // January, just when the next summer begins. Standard time never gets a turn, so one
    // transition is left and an instant 2^40 seconds on is still summer.
    const tz_rule always_summer = DeviceZone::of({.name = "EST5EDT,0/0,J365/25"}).rule;
    EXPECT_EQ(always_summer.transition_count, 1);
    EXPECT_TRUE(always_summer.type_at(1L << 40).is_dst);
}

TEST(TimeZones, TheDevicesZoneFollowsTzAndTheLocalTimeLink) {
    const test::Scratch folder;
    std::filesystem::create_symlink(platform::zoneinfo_folder() / "Asia/Tokyo", folder / "link");
    // A link into the zoneinfo folder gives its target's name. A plain copy has no name to give,
    // so its location is UTC, but its rule is still Tokyo's.
    const std::tuple<std::string, const char*, int> cases[] = {
        {":Asia/Tokyo", "Asia/Tokyo", 9},
        {folder / "link", "Asia/Tokyo", 9},
        {folder.write("copy", system_zone_file("Asia/Tokyo")), "UTC", 9},
        {"Mars/Phobos", "UTC", 0},
        {"", "UTC", 0},
    };
    for (const auto& [setting, location, hours] : cases) {
        const test::ScopedEnv tz("TZ", setting);
        const DeviceZone zone = DeviceZone::of(platform::local_time_zone());
        EXPECT_EQ(zone.location, location) << setting;
        EXPECT_EQ(zone.rule.type_at(0).utc_offset, hours * seconds_per_hour) << setting;
    }
}

TEST(TimeZones, TheSelfTestPassesAndNoticesAWrongZone) {
    const auto run = [] {
        return test::ending_of([] {
            const platform::ScopedSystemZone zone("Australia/Sydney");
            // The self-test's result becomes the exit code that ending_of reports.
            std::_Exit(tz_selftest(test::GuestThread().ctx()));
        });
    };
    const test::Ending good = run();
    EXPECT_EQ(good.code, 0) << good.console;

    const test::Scratch folder;
    const test::ScopedEnv directory("KS_TZDIR", folder.path());
    // Sydney has daylight saving and Brisbane now has none, so under this file the conversions
    // differ from the system's.
    folder.write("Australia/Sydney", system_zone_file("Australia/Brisbane"));
    const test::Ending bad = run();
    EXPECT_EQ(bad.code, 2) << bad.console;
}

}  // namespace
}  // namespace ks::time
