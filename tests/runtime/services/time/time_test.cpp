// The zones' files, conversions and loading as every system has them. The zone files come from the
// oracle's tz database, in a folder of the test's own (KS_TZDIR). The device's zone is Berlin:
// Linux's TZ says so, and the Windows build runs with a TZ that wine reads.
#include <gmock/gmock.h>

#include <cstring>

#include "services/time/tzif.h"
#include "services/time/zones.h"
#include "tests/runtime/services/time/zone_files.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::time {
namespace {

using core::ResultCode;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(TimeZones, CalendarsAgreeWithPythonInBothHemispheres) {
    // Besides zones with ordinary changes the list has Lord Howe, which moves its clocks by 30
    // minutes, Chatham, whose offset is not a whole hour, and Tokyo, which has no daylight saving
    // today.
    const std::vector<std::string> zones = {
        "Europe/Berlin",   "America/New_York",  "Australia/Lord_Howe", "America/Santiago",
        "Pacific/Chatham", "Europe/Dublin",     "Asia/Tehran",         "America/Nuuk",
        "Asia/Jerusalem",  "Africa/Casablanca", "Asia/Tokyo"};
    const test::ZoneFolder folder(zones);
    std::vector<std::string> questions, answers;
    for (const std::string& zone : zones) {
        const tz_rule rule = tz_load(zone).value();
        std::vector<PosixTime> instants = test::instants_around_changes(rule);
        // Adds a January and a July far in the future, one in each half of the year.
        for (const int month : {1, 7})
            instants.push_back(seconds_from_civil({.year = 2300, .month = month}));
        for (const PosixTime instant : instants) {
            CalendarTime time;
            CalendarAdditionalInfo info;
            ASSERT_EQ(tz_to_calendar(&time, &info, instant, rule), ResultCode::success);
            // The way back must find the instant again. Contains, not equality, because a local
            // time in a repeated hour has two instants.
            EXPECT_THAT(tz_to_instants(time, rule), testing::Contains(instant));
            questions.push_back(fmt::format("{} {}", instant, zone));
            // day_of_year counts from 0 while Python's %j counts from 001, hence the + 1 and the
            // three digits.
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

TEST(TimeZones, ASkippedHourHasNoInstantAndARepeatedOneTwo) {
    const test::ZoneFolder folder({"Europe/Berlin"});
    const tz_rule rule = tz_load("Europe/Berlin").value();
    // On 26 March 2023 the clock jumps from 02:00 to 03:00, so 02:30 never happens.
    EXPECT_THAT(tz_to_instants({2023, 3, 26, 2, 30, 0}, rule), IsEmpty());
    // 02:30 comes first in summer time, 00:30 UTC, and again in winter time, 01:30 UTC, 3,600
    // seconds later. The earlier instant is listed first.
    EXPECT_THAT(tz_to_instants({2023, 10, 29, 2, 30, 0}, rule),
                ElementsAre(1698539400, 1698543000));
    // Dates that do not exist give nothing; they are not carried over into the next month or year.
    EXPECT_THAT(tz_to_instants({2023, 2, 30, 0, 0, 0}, rule), IsEmpty());
    EXPECT_THAT(tz_to_instants({2023, 13, 1, 0, 0, 0}, rule), IsEmpty());
}

// In the device's zone, which repeats 02:00-03:00 on 29 October 2023.
TEST(TimeZones, TheDevicesRuleIsLoadedWholeAndItsInstantsWrittenAsFarAsThereIsRoom) {
    const test::ScopedEnv zone("TZ", ":Europe/Berlin");
    const test::Ending ending = test::ending_of([] {
        tz_rule rule;
        // Fills the rule with a pattern first, so that the memcmp below succeeds only if the load
        // writes each byte, unused entries and padding included.
        std::memset(&rule, 0xA5, sizeof rule);
        const bool whole = LoadTimeZoneRule(rule, device_zone().location) == ResultCode::success &&
                           std::memcmp(&rule, &device_zone().rule, sizeof rule) == 0;
        std::string written;
        // A negative capacity counts as no room. The -1 values show what was left alone: with a
        // capacity of 1 just the first instant is written and the count is 1, and with 3 the third
        // place stays -1.
        for (const int capacity : {-1, 0, 1, 2, 3}) {
            PosixTime instants[3] = {-1, -1, -1};
            int count = -1;
            ToPosixTime(&count, instants, capacity, CalendarTime::of({2023, 10, 29, 2, 30}));
            written += fmt::format("{}: {} {} {} {}; ", capacity, count, instants[0], instants[1],
                                   instants[2]);
        }
        // Null pointers are accepted when there is no room to write to; a crash here would lose
        // the line printed below.
        ToPosixTime(nullptr, nullptr, 0, CalendarTime::of({2023, 10, 29, 2, 30}));
        std::printf("%d %s\n", whole, written.c_str());
        // _Exit does not flush stdio, so without this the text could be lost.
        std::fflush(stdout);
        std::_Exit(0);
    });
    EXPECT_EQ(ending.console,
              "1 -1: 0 -1 -1 -1; 0: 0 -1 -1 -1; 1: 1 1698539400 -1 -1; "
              "2: 2 1698539400 1698543000 -1; 3: 2 1698539400 1698543000 -1; \n");
}

TEST(TimeZones, WhatIsDamagedOrOutOfReachIsRefused) {
    const Bytes file = test::zone_file_of("Asia/Tokyo");
    // A file cut short at whatever length, down to nothing, must be refused.
    for (std::size_t size = 0; size < file.size(); ++size)
        EXPECT_FALSE(parse_tzif(ByteView(file).first(size))) << size;

    const test::ZoneFolder folder;
    // Tokyo's data under the name of Paris: an offset of 9 hours proves that this folder's file
    // was read.
    folder.folder().write("Europe/Paris", file);
    folder.folder().write("Asia/Tokyo", "TZif");
    EXPECT_EQ(tz_load("Europe/Paris").value().type_at(0).utc_offset, 9 * seconds_per_hour);
    // Both of these lead to a file that exists. They are refused for their form, since a location
    // may neither step up through folders nor be a full path.
    EXPECT_FALSE(tz_load("Europe/../Europe/Paris"));
    EXPECT_FALSE(tz_load(text_of(folder.folder() / "Europe/Paris")));

    // A default type beyond the table fails only the instants before the first transition.
    const tz_rule tokyo = parse_tzif(file).value();
    const PosixTime first = tokyo.transitions().front();
    struct Case {
        const char* row;
        void (*damage)(tz_rule&);
        PosixTime instant;
        ResultCode expected;
    };
    // The table has room for types 0 to 127, so a default of 127 can still be looked up and 128
    // cannot. INT64_MAX seconds is some 292 billion years, more than a 32-bit year can hold.
    const Case cases[] = {
        {"default type 128, before the first transition",
         [](tz_rule& rule) { rule.default_type = 128; }, first - 1, instant_out_of_range},
        {"default type 128, at the first transition",
         [](tz_rule& rule) { rule.default_type = 128; }, first, ResultCode::success},
        {"default type 127", [](tz_rule& rule) { rule.default_type = 127; }, first - 1,
         ResultCode::success},
        {"a year beyond 32 bits", [](tz_rule&) {}, INT64_MAX, instant_out_of_range},
        {"200 types", [](tz_rule& rule) { rule.type_count = 200; }, 0, rule_is_damaged},
        {"51 bytes of names", [](tz_rule& rule) { rule.text_length = 51; }, 0, rule_is_damaged},
        {"a transition to a type beyond the count",
         [](tz_rule& rule) { rule.transition_types[0] = rule.type_count; }, 0, rule_is_damaged},
    };
    for (const Case& row : cases) {
        // Each row damages a fresh copy, so no damage carries over to the next.
        tz_rule rule = tokyo;
        row.damage(rule);
        CalendarTime calendar;
        CalendarAdditionalInfo info;
        // The pattern shows afterwards whether a refused conversion wrote anything; it must leave
        // both outputs as they were.
        std::memset(&calendar, 0xA5, sizeof calendar);
        std::memset(&info, 0xA5, sizeof info);
        EXPECT_EQ(tz_to_calendar(&calendar, &info, row.instant, rule), row.expected) << row.row;
        if (row.expected != ResultCode::success) {
            EXPECT_EQ(calendar.hour, 0xA5) << row.row;
            EXPECT_EQ(info.utc_offset, std::int32_t(0xA5A5A5A5)) << row.row;
        }
    }
}

// Where the system can find a name among zones of its own (Windows with its ICU), the zone is the
// system's, and a name it does not know loads nothing whatever files there are; where it cannot,
// the file of the name is the zone.
TEST(TimeZones, ALoadedZoneIsTheSystemsWhereItCanTellAndItsFileWhereItCannot) {
    const test::ZoneFolder folder({"Asia/Tokyo"});
    const platform::tz_registry_record kolkata{.rule = {.bias = -330}};
    // A mark in type_count: a load that fails must not touch the caller's rule.
    constexpr std::uint32_t untouched = 77;
    struct Case {
        const char* row;
        const char* location;
        platform::SystemZoneRules system;
        ResultCode result;
        std::int32_t utc_offset;
    };
    // There is no file for "Nowhere/Else", so its success in the last row can come from the
    // system's record alone: 330 * 60 = 19,800. In the third row the file exists and must still
    // not be used.
    const Case cases[] = {
        {"a system that cannot tell, a file", "Asia/Tokyo", {}, ResultCode::success, 32'400},
        {"a system that cannot tell, no file", "Nowhere/Else", {}, location_not_found, 0},
        {"a system that knows no such zone",
         "Asia/Tokyo",
         {.translates = true},
         location_not_found,
         0},
        {"a zone that the system knows",
         "Nowhere/Else",
         {.translates = true, .record = kolkata},
         ResultCode::success,
         19'800},
    };
    for (const Case& row : cases) {
        tz_rule rule{.type_count = untouched};
        ASSERT_EQ(load_named_zone(rule, row.location, row.system), row.result) << row.row;
        CalendarAdditionalInfo info{};
        if (row.result == ResultCode::success) {
            ASSERT_EQ(tz_to_calendar(nullptr, &info, 1'700'000'000, rule), ResultCode::success);
            EXPECT_EQ(info.utc_offset, row.utc_offset) << row.row;
        } else {
            EXPECT_EQ(rule.type_count, untouched) << row.row;
        }
    }

    // This system's own answer, whichever of the above it gives.
    tz_rule rule{};
    // From here on the system that runs the test decides, so the checks hold for either source of
    // the zone.
    ASSERT_EQ(LoadTimeZoneRule(rule, "Asia/Tokyo"), ResultCode::success);
    CalendarTime calendar;
    CalendarAdditionalInfo info;
    ASSERT_EQ(tz_to_calendar(&calendar, &info, 1'700'000'000, rule), ResultCode::success);
    // The instant is 22:13:20 UTC on 14 November 2023, and nine hours more reach the 15th. That is
    // a Wednesday, 3 counted from Sunday as 0, and the 319th day of the year, 318 counted from 0.
    EXPECT_EQ(calendar.civil(), (CivilTime{2023, 11, 15, 7, 13, 20}));
    EXPECT_EQ(std::tuple(info.day_of_week, info.day_of_year, info.utc_offset, info.is_dst),
              std::tuple(3, 318, 32'400, 0));
    rule.type_count = untouched;
    EXPECT_EQ(LoadTimeZoneRule(rule, "Mars/Phobos"), location_not_found);
    EXPECT_EQ(rule.type_count, untouched);
}

// Windows counts a path's length in UTF-16 units: a folder of letters beyond ASCII whose path is
// longer in UTF-8 than a path may be is still looked in.
TEST(TimeZones, AFolderOfLettersBeyondAsciiIsLookedInWhileItsPathFits) {
    const test::Scratch scratch;
    std::string name;
    // 80 letters make 240 bytes in UTF-8, still within the 255 that Linux allows for one name in a
    // path.
    for (int letter = 0; letter < 80; ++letter)
        name += "\u6642";  // three bytes in UTF-8, one unit in UTF-16
    const std::string folder = text_of(scratch.path()) + "/" + name;
    scratch.write(path_of(name + "/Asia/Tokyo"), test::zone_file_of("Asia/Tokyo"));
    // The name, the slash before it and "/Asia/Tokyo" make 252 bytes, and the scratch folder's
    // path has to bring the rest. Stops the test where the path would be too short to show
    // anything.
    ASSERT_GT(folder.size() + std::string_view("/Asia/Tokyo").size(), 259);
    const test::ScopedEnv zones("KS_TZDIR", folder);
    const std::optional<tz_rule> rule = tz_load("Asia/Tokyo");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->type_at(1'700'000'000).utc_offset, 9 * seconds_per_hour);
}

}  // namespace
}  // namespace ks::time
