#include <gmock/gmock.h>

#include <cstring>

#include "services/time/time_service.h"
#include "services/time/tzif.h"
#include "services/time/zones.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::time {
namespace {

using core::ResultCode;
using testing::ElementsAre;
using testing::IsEmpty;

Bytes zone_file(const char* name) {
    return test::must(read_file(platform::zoneinfo_folder() / name));
}

// Both sides of every transition in some years.
std::vector<PosixTime> instants_around_changes(const tz_rule& rule) {
    std::vector<PosixTime> instants = {0, 1'700'000'000};
    for (const PosixTime change : rule.transitions()) {
        const std::int64_t year = civil_from_seconds(change).year;
        if (year % 19 == 0 && year < 2350)
            instants.insert(instants.end(), {change - 1, change});
    }
    return instants;
}

TEST(TimeZones, CalendarsAgreeWithPythonInBothHemispheres) {
    std::vector<std::string> questions, answers;
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                             "America/Santiago", "Pacific/Chatham", "Europe/Dublin", "Asia/Tehran",
                             "America/Nuuk", "Asia/Jerusalem", "Africa/Casablanca", "Asia/Tokyo"}) {
        const tz_rule rule = tz_load(zone).value();
        std::vector<PosixTime> instants = instants_around_changes(rule);
        for (const int month : {1, 7})
            instants.push_back(seconds_from_civil({.year = 2300, .month = month}));
        for (const PosixTime instant : instants) {
            CalendarTime time;
            CalendarAdditionalInfo info;
            ASSERT_EQ(tz_to_calendar(&time, &info, instant, rule), ResultCode::success);
            EXPECT_THAT(tz_to_instants(time, rule), testing::Contains(instant));
            questions.push_back(fmt::format("{} {}", instant, zone));
            answers.push_back(fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02} {} {:03} {}", time.year,
                                          time.month, time.day, time.hour, time.minute, time.second,
                                          info.day_of_week, info.day_of_year + 1,
                                          info.abbreviation));
        }
    }
    const auto expected = test::python_answers(
        "__import__('datetime').datetime.fromtimestamp(int(text.split()[0]),"
        "__import__('zoneinfo').ZoneInfo(text.split()[1])).strftime('%F %T %w %j %Z')",
        questions);
    for (std::size_t i = 0; i < questions.size(); ++i)
        EXPECT_EQ(answers[i], expected[i]) << questions[i];
}

TEST(TimeZones, RulesGivenInTzAgreeWithTheHostLibrary) {
    for (const char* text : {"CET-1CEST,M3.5.0,M10.5.0/3", "<+0330>-3:30<+0430>,J79/24,J263/24",
                             "AAA3BBB1:30,300/-2,59/26:15:10", "JST-9"}) {
        const DeviceZone zone = DeviceZone::of({.name = text});
        EXPECT_EQ(zone.location, "UTC");
        const platform::ScopedSystemZone system(text);
        for (const PosixTime instant : instants_around_changes(zone.rule)) {
            EXPECT_TRUE(civil_from_seconds(instant + zone.rule.type_at(instant).utc_offset) ==
                        platform::system_local_time(instant)->time)
                << text << " at " << instant;
        }
    }
    const tz_rule always_summer = DeviceZone::of({.name = "EST5EDT,0/0,J365/25"}).rule;
    EXPECT_EQ(always_summer.transition_count, 1);
    EXPECT_TRUE(always_summer.type_at(1L << 40).is_dst);
}

TEST(TimeZones, TheDevicesZoneFollowsTzAndTheLocalTimeLink) {
    const test::Scratch folder;
    std::filesystem::create_symlink(platform::zoneinfo_folder() / "Asia/Tokyo", folder / "link");
    const std::tuple<std::string, const char*, int> cases[] = {
        {":Asia/Tokyo", "Asia/Tokyo", 9},
        {folder / "link", "Asia/Tokyo", 9},
        {folder.write("copy", zone_file("Asia/Tokyo")), "UTC", 9},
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

TEST(TimeZones, ASkippedHourHasNoInstantAndARepeatedOneTwo) {
    const tz_rule rule = tz_load("Europe/Berlin").value();
    EXPECT_THAT(tz_to_instants({2023, 3, 26, 2, 30, 0}, rule), IsEmpty());
    EXPECT_THAT(tz_to_instants({2023, 10, 29, 2, 30, 0}, rule),
                ElementsAre(1698539400, 1698543000));
    EXPECT_THAT(tz_to_instants({2023, 2, 30, 0, 0, 0}, rule), IsEmpty());
    EXPECT_THAT(tz_to_instants({2023, 13, 1, 0, 0, 0}, rule), IsEmpty());
}

// In the device's zone, which repeats 02:00-03:00 on 29 October 2023.
TEST(TimeZones, TheDevicesRuleIsLoadedWholeAndItsInstantsWrittenAsFarAsThereIsRoom) {
    const test::ScopedEnv zone("TZ", ":Europe/Berlin");
    const test::Ending ending = test::ending_of([] {
        tz_rule rule;
        std::memset(&rule, 0xA5, sizeof rule);
        const bool whole = LoadTimeZoneRule(rule, device_zone().location) == ResultCode::success &&
                           std::memcmp(&rule, &device_zone().rule, sizeof rule) == 0;
        std::string written;
        for (const int capacity : {-1, 0, 1, 2, 3}) {
            PosixTime instants[3] = {-1, -1, -1};
            int count = -1;
            ToPosixTime(&count, instants, capacity, CalendarTime::of({2023, 10, 29, 2, 30}));
            written += fmt::format("{}: {} {} {} {}; ", capacity, count, instants[0], instants[1],
                                   instants[2]);
        }
        ToPosixTime(nullptr, nullptr, 0, CalendarTime::of({2023, 10, 29, 2, 30}));
        std::printf("%d %s\n", whole, written.c_str());
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(ending.console,
              "1 -1: 0 -1 -1 -1; 0: 0 -1 -1 -1; 1: 1 1698539400 -1 -1; "
              "2: 2 1698539400 1698543000 -1; 3: 2 1698539400 1698543000 -1; \n");
}

TEST(TimeZones, WhatIsDamagedOrOutOfReachIsRefused) {
    const Bytes file = zone_file("Asia/Tokyo");
    for (std::size_t size = 0; size < file.size(); ++size)
        EXPECT_FALSE(parse_tzif(ByteView(file).first(size))) << size;

    const test::Scratch folder;
    const test::ScopedEnv directory("KS_TZDIR", folder.path());
    folder.write("Europe/Paris", file);
    folder.write("Asia/Tokyo", "TZif");
    EXPECT_EQ(tz_load("Europe/Paris").value().type_at(0).utc_offset, 9 * seconds_per_hour);
    EXPECT_FALSE(tz_load("Europe/../Europe/Paris"));
    EXPECT_FALSE(tz_load((folder / "Europe/Paris").native()));

    tz_rule rule = tz_load("Asia/Tokyo").value();
    EXPECT_EQ(tz_to_calendar(nullptr, nullptr, INT64_MAX, rule), ResultCode{0x19274});
    rule.text_length = 51;
    EXPECT_EQ(tz_to_calendar(nullptr, nullptr, 0, rule), ResultCode{0x70C74});
}

TEST(TimeZones, TheSelfTestPassesAndNoticesAWrongZone) {
    const auto run = [] {
        return test::ending_of([] {
            const platform::ScopedSystemZone zone("Australia/Sydney");
            std::_Exit(tz_selftest(test::GuestThread().ctx()));
        });
    };
    const test::Ending good = run();
    EXPECT_EQ(good.code, 0) << good.console;

    const test::Scratch folder;
    const test::ScopedEnv directory("KS_TZDIR", folder.path());
    folder.write("Australia/Sydney", zone_file("Australia/Brisbane"));
    const test::Ending bad = run();
    EXPECT_EQ(bad.code, 2) << bad.console;
}

}  // namespace
}  // namespace ks::time
