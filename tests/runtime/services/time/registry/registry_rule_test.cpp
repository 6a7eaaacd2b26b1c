/*
 * Checks how time zone records in the form of the Windows registry become a tz_rule. Small helpers
 * build the records by hand; tz_load turns them into rules, alone or joined with a zone file, and
 * tz_to_calendar converts instants with the result. The conversions are compared with Python's
 * zoneinfo or with fixed values. Tests that need zone files write them to a scratch folder and
 * point KS_TZDIR at it before they load, since that is where the loader looks.
 */
#include <gmock/gmock.h>

#include "services/time/registry_rule.h"
#include "services/time/zones.h"
#include "tests/runtime/services/time/zone_files.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::time {
namespace {

using platform::tz_registry_record;
using platform::ZoneDate;
using platform::ZoneRegistryRule;

// The n-th (5: the last) weekday of a month, at that hour; or a month of 0, no date.
constexpr ZoneDate weekday(int month, int week, int day_of_week, int hour) {
    // The day field holds the week here, not a day of the month: weekday(3, 2, sunday, 2) is the
    // second Sunday of March at 02:00. No year is set, so the date returns each year.
    return {.month = static_cast<std::uint16_t>(month),
            .day_of_week = static_cast<std::uint16_t>(day_of_week),
            .day = static_cast<std::uint16_t>(week),
            .hour = static_cast<std::uint16_t>(hour)};
}

// Read like the other dates this would be the first Sunday of January. It is taken as 1 January at
// 0:00 instead, and marks a summer that runs across the end of a year.
constexpr ZoneDate new_year = {.month = 1, .day = 1};
constexpr ZoneDate none = {};
constexpr int sunday = 0;

// Biases are minutes to add to local time to reach UTC, so Berlin's -60 is UTC+1 and the daylight
// bias of -60 makes that UTC+2 in summer. The standard date is when summer ends, the daylight date
// when it begins.
constexpr ZoneRegistryRule rule_of(int bias, ZoneDate standard, ZoneDate daylight) {
    return {
        .bias = bias, .daylight_bias = -60, .standard_date = standard, .daylight_date = daylight};
}

// Without years the rule holds throughout. With them, the list gives the rules of consecutive
// years from first_year on.
tz_registry_record record_of(ZoneRegistryRule rule, int first_year = 0,
                             std::initializer_list<ZoneRegistryRule> years = {}) {
    tz_registry_record record{.rule = rule};
    if (years.size() != 0) {
        record.first_year = first_year;
        // The last year is inclusive: two rules from 2006 on end with 2007.
        record.last_year = first_year + static_cast<int>(years.size()) - 1;
        std::ranges::copy(years, record.years.begin());
        // Marks just the years that were filled in as present.
        std::fill_n(record.valid.begin(), years.size(), 1);
    }
    return record;
}

// Written here from the zones' laws, in the registry's form.
struct Fixture {
    const char* zone;  // whose tz database rules agree with the record in these years
    // Both years are inclusive.
    std::int64_t first_year, last_year;
    tz_registry_record record;
};

// Each date is in the local time that holds before the change: summer ends at 3:00 daylight time
// and begins at 2:00 standard time.
const ZoneRegistryRule berlin = rule_of(-60, weekday(10, 5, sunday, 3), weekday(3, 5, sunday, 2));
// In the south the standard date comes earlier in the year than the daylight date, so summer spans
// the new year.
const ZoneRegistryRule sydney = rule_of(-600, weekday(4, 1, sunday, 3), weekday(10, 1, sunday, 2));
const ZoneRegistryRule new_york_2007 =
    rule_of(300, weekday(11, 1, sunday, 2), weekday(3, 2, sunday, 2));
const ZoneRegistryRule new_york_2006 =
    rule_of(300, weekday(10, 5, sunday, 2), weekday(4, 1, sunday, 2));
// Without dates there is no change at all, just UTC+8.
const ZoneRegistryRule perth_standard = rule_of(-480, none, none);
const ZoneRegistryRule perth_summer =
    rule_of(-480, weekday(3, 5, sunday, 3), weekday(10, 5, sunday, 2));

// New York's table holds 2006 and 2007 but is checked from 1990, so years before the table must
// follow its first entry, and those after it the rule of 2007.
const Fixture fixtures[] = {
    {"Europe/Berlin", 1996, 2037, record_of(berlin)},
    {"Australia/Sydney", 2008, 2037, record_of(sydney)},
    // One change of the rule, with the years before and after it.
    {"America/New_York", 1990, 2037,
     record_of(new_york_2007, 2006, {new_york_2006, new_york_2007})},
    // A first summer that begins late in a year and runs into the next (its standard date the
    // first of January) east and west of Greenwich, and a last one that ends in March (its daylight
    // date the first of January: summer since the year before).
    {"Australia/Perth", 2004, 2011,
     record_of(perth_standard, 2005,
               {perth_standard, rule_of(-480, new_year, weekday(12, 1, sunday, 2)), perth_summer,
                perth_summer, rule_of(-480, weekday(3, 5, sunday, 3), new_year), perth_standard})},
    {"America/Montevideo", 2002, 2006,
     record_of(rule_of(180, none, none), 2003,
               {rule_of(180, none, none), rule_of(180, new_year, weekday(9, 3, sunday, 0)),
                rule_of(180, weekday(3, 5, sunday, 2), weekday(10, 2, sunday, 2)),
                rule_of(180, weekday(3, 2, sunday, 2), weekday(10, 1, sunday, 2))})},
};

// Either side of every change in the years, and a day in each month.
std::vector<PosixTime> instants_of(const tz_rule& rule, const Fixture& fixture) {
    // Month and day are left at their defaults, so the span runs from the start of the first year
    // up to, but not including, the start of the year after the last.
    const PosixTime start = seconds_from_civil({.year = fixture.first_year});
    const PosixTime end = seconds_from_civil({.year = fixture.last_year + 1});
    std::vector<PosixTime> instants;
    // The extra 7 seconds make the seconds of the printed times vary.
    for (PosixTime instant = start; instant < end; instant += 30 * seconds_per_day + 7)
        instants.push_back(instant);
    for (const PosixTime change : rule.transitions()) {
        // For a change inside the years, takes the last second of the old offset and the first of
        // the new. Changes outside are left out, because the record and the tz database need not
        // agree there.
        if (change >= start && change < end)
            instants.insert(instants.end(), {change - 1, change});
    }
    return instants;
}

TEST(RegistryZones, ConvertAsTheTzDatabaseDoesInBothHemispheresAndAcrossChangesOfTheRule) {
    std::vector<std::string> questions, answers;
    for (const Fixture& fixture : fixtures) {
        // No location is given, so the record alone makes the rule.
        const tz_rule rule = tz_load(fixture.record, std::nullopt, false, 0);
        ASSERT_TRUE(rule.is_sound()) << fixture.zone;
        for (const PosixTime instant : instants_of(rule, fixture)) {
            CalendarTime time;
            CalendarAdditionalInfo info;
            ASSERT_EQ(tz_to_calendar(&time, &info, instant, rule), core::ResultCode::success);
            // The questions are gathered first and put to Python in one call; the answers come
            // back in the same order.
            questions.push_back(fmt::format("{} {}", instant, fixture.zone));
            // Spells date, time and flag as the Python expression below does, so that the two
            // texts can be compared directly.
            answers.push_back(fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02} {}", time.year,
                                          time.month, time.day, time.hour, time.minute, time.second,
                                          info.is_dst ? "True" : "False"));
        }
    }
    const auto expected = test::python_answers(
        "(lambda t: t.strftime('%F %T ') + str(bool(t.dst())))(__import__('datetime').datetime."
        "fromtimestamp(int(text.split()[0]), __import__('zoneinfo').ZoneInfo(text.split()[1])))",
        questions);
    for (std::size_t i = 0; i < questions.size(); ++i)
        EXPECT_EQ(answers[i], expected[i]) << questions[i];
}

TEST(RegistryZones, DatesFallOnTheirWeekdayOrTheirOwnYear) {
    struct Case {
        const char* row;
        ZoneDate date;
        std::int64_t year;
        std::optional<CivilTime> expected;
    };
    // Instants are whole seconds, so the milliseconds have to be rounded: 500 makes 02:00:01 and
    // 499 stays at 02:00:00.
    ZoneDate rounded = weekday(3, 2, sunday, 2);
    rounded.milliseconds = 500;
    ZoneDate not_rounded = rounded;
    not_rounded.milliseconds = 499;
    // With a year set, the day is a day of the month, here the 17th, and the date occurs in that
    // year alone.
    const ZoneDate absolute = {.year = 2019, .month = 2, .day = 17, .hour = 23, .minute = 59};
    // In February 2023 the first Friday is the 3rd. The fifth would be day 31 of a month of 28
    // days, so week 5 steps back to the 24th.
    const Case cases[] = {
        {"second Sunday of March", weekday(3, 2, sunday, 2), 2024, CivilTime{2024, 3, 10, 2}},
        {"last Sunday, four that month", weekday(3, 5, sunday, 3), 2024, CivilTime{2024, 3, 31, 3}},
        {"fifth Friday of a month that has four", weekday(2, 5, 5, 0), 2023,
         CivilTime{2023, 2, 24}},
        {"the first of January itself, a Monday", new_year, 2024, CivilTime{2024, 1, 1}},
        {"500 ms round up", rounded, 2024, CivilTime{2024, 3, 10, 2, 0, 1}},
        {"499 ms do not", not_rounded, 2024, CivilTime{2024, 3, 10, 2}},
        {"a date of its own year", absolute, 2019, CivilTime{2019, 2, 17, 23, 59}},
        {"a date of another year", absolute, 2020, std::nullopt},
        {"month 0", none, 2024, std::nullopt},
        {"month 13", weekday(13, 1, sunday, 0), 2024, std::nullopt},
    };
    for (const auto& [row, date, year, expected] : cases) {
        // Gives nothing where the date does not occur in the year. A found instant is turned back
        // into a civil time, so that a failure prints a readable date.
        const std::optional<std::int64_t> found = tz_rule_instant(date, year);
        EXPECT_EQ(found ? std::optional(civil_from_seconds(*found)) : std::nullopt, expected)
            << row;
    }
}

// Without a file the offsets are named by their digits; with one, by the file up to its last
// change and by its footer's names after it.
TEST(RegistryZones, TakeTheirNamesFromTheZonesFileOrFromTheirOffsets) {
    const test::Scratch folder;
    folder.write("Europe/Berlin", test::zone_file_of("Europe/Berlin"));
    // Has to be in place before the tz_load calls in the table below.
    const test::ScopedEnv zones("KS_TZDIR", text_of(folder.path()));
    const tz_registry_record kolkata = record_of(rule_of(-330, none, none));
    const tz_rule numbered = tz_load(record_of(berlin), std::nullopt, false, 0);
    CalendarAdditionalInfo info{};
    // 1'700'000'000 falls in November 2023 and 1'690'000'000 in July, so one rule has to give both
    // names. In the same way 2'100'000'000 is in July 2036 and 2'110'000'000 in November. An
    // offset with minutes is written with four digits, one of whole hours with two.
    const std::tuple<const tz_rule, PosixTime, const char*> cases[] = {
        {numbered, 1'700'000'000, "+01"},
        {numbered, 1'690'000'000, "+02"},
        {tz_load(kolkata, std::nullopt, false, 0), 1'700'000'000, "+0530"},
        {tz_load(record_of(berlin), "Europe/Berlin", false, 0), 2'100'000'000, "CEST"},
        {tz_load(record_of(berlin), "Europe/Berlin", false, 0), 2'110'000'000, "CET"},
        {tz_load(record_of(berlin), "Europe/Berlin", false, 0), 0, "CET"},
    };
    for (const auto& [rule, instant, name] : cases) {
        // The calendar may be null when just the additional information is wanted.
        ASSERT_EQ(tz_to_calendar(nullptr, &info, instant, rule), core::ResultCode::success);
        EXPECT_STREQ(info.abbreviation, name) << instant;
    }

    // Footers count offsets west of Greenwich as positive, so -3:30 is 12,600 seconds east. The
    // daylight name has no offset of its own and takes one hour more: 12,600 + 3,600 = 16,200.
    const FooterNames angled = footer_names("<+0330>-3:30<+0430>,J79/24,J263/24");
    EXPECT_EQ(angled.standard, "+0330");
    EXPECT_EQ(angled.standard_offset, 12'600);
    EXPECT_EQ(angled.daylight, "+0430");
    EXPECT_EQ(angled.daylight_offset, 16'200);
    EXPECT_EQ(footer_names("EST5EDT,M3.2.0,M11.1.0").daylight_offset, -4 * 3600);
    // A name without an offset is no complete footer, so no name is taken from it.
    EXPECT_EQ(footer_names("WAT").standard, "");
}

// The registry holds from the start where the file does not change (as "UTC", the location of a
// system without ICU), and alone where the clock is kept from changing; after the last change of
// a file that ends early, the registry's offsets take the footer's names where they agree.
TEST(RegistryZones, TakeOverFromTheFileWhereItsChangesEndOrDoNotApply) {
    const test::Scratch folder;
    folder.write("UTC", test::zone_file_of("UTC"));
    folder.write("Europe/Berlin", test::zone_file_of("Europe/Berlin"));
    const PosixTime changed_to_cet = -2'422'054'408, left_cet = 1'000'000'000;
    // Each pair is an instant and the index of the type that begins there. The last change leads
    // to type 2, an "X" at offset 0 that Berlin's record cannot produce, so finding it proves that
    // the file gave the answer.
    folder.write("Slim/Berlin",
                 test::tzif_file({{changed_to_cet, 1}, {left_cet, 2}},
                                 {{3208, false, "LMT"}, {3600, false, "CET"}, {0, false, "X"}},
                                 "CET-1CEST,M3.5.0,M10.5.0/3"));
    const test::ScopedEnv zones("KS_TZDIR", text_of(folder.path()));
    // 60 + 120 minutes make 10,800 seconds in summer, while the footer's CEST means 7,200. They
    // disagree, so the name has to come from the digits, "+03".
    ZoneRegistryRule double_summer = berlin;
    double_summer.daylight_bias = -120;
    const tz_registry_record tokyo = record_of(rule_of(-540, none, none));

    struct Case {
        const char* row;
        tz_registry_record record;
        const char* location;
        bool dst_disabled;
        PosixTime instant;
        std::int32_t utc_offset;
        bool is_dst;
        const char* name;
    };
    // left_cet lies in September 2001, when the record alone would say summer and 7,200. The file
    // still answers at that very instant, and the registry takes over after it.
    const Case cases[] = {
        {"Tokyo, a file without changes", tokyo, "UTC", false, 1'700'000'000, 32'400, false, "+09"},
        {"Berlin, a file without changes, 1970", record_of(berlin), "UTC", false, 0, 3600, false,
         "+01"},
        {"Berlin kept from changing, a summer in the file", record_of(berlin), "Europe/Berlin",
         true, 1'690'000'000, 3600, false, "CET"},
        {"Berlin kept from changing, 2036", record_of(berlin), "Europe/Berlin", true, 2'100'000'000,
         3600, false, "CET"},
        {"the file before its last change", record_of(berlin), "Slim/Berlin", false, 990'000'000,
         3600, false, "CET"},
        {"the file's last change", record_of(berlin), "Slim/Berlin", false, left_cet, 0, false,
         "X"},
        {"the registry after it, summer", record_of(berlin), "Slim/Berlin", false, 1'690'000'000,
         7200, true, "CEST"},
        {"the registry after it, winter", record_of(berlin), "Slim/Berlin", false, 1'700'000'000,
         3600, false, "CET"},
        {"an offset that the footer does not name", record_of(double_summer), "Slim/Berlin", false,
         1'690'000'000, 10'800, true, "+03"},
    };
    for (const Case& row : cases) {
        // The last argument is the bias in minutes for a clock kept from changing, -60 for UTC+1;
        // rows with changes enabled get their offsets from the record or the file.
        const tz_rule rule = tz_load(row.record, row.location, row.dst_disabled, -60);
        CalendarAdditionalInfo info{};
        ASSERT_EQ(tz_to_calendar(nullptr, &info, row.instant, rule), core::ResultCode::success)
            << row.row;
        EXPECT_EQ(std::tuple(info.utc_offset, info.is_dst != 0, std::string(info.abbreviation)),
                  std::tuple(row.utc_offset, row.is_dst, std::string(row.name)))
            << row.row;
        // The file lends its name, CET, but none of its changes.
        if (row.dst_disabled)
            EXPECT_EQ(rule.transition_count, 0) << row.row;
    }
}

// "+0530" and its NUL take 6 bytes of the 50 that the text may not reach.
TEST(RegistryZones, NameANewOffsetWhileTheTextStaysBelowItsLimit) {
    const test::Scratch folder;
    const std::string fourteen(14, 'A');
    // The names take 15 + 16 + 12 = 43 bytes with their NULs. Six more make 49, still below 50, so
    // "+0530" is added.
    folder.write("Short", test::tzif_file({},
                                          {{0, false, fourteen},
                                           {60, false, "B" + fourteen},
                                           {120, false, std::string(11, 'C')}},
                                          ""));
    // One letter more makes 44, and 44 + 6 = 50 reaches the limit. The new name is left out, and
    // the abbreviation shows the start of the text instead, cut to seven letters.
    folder.write("Long", test::tzif_file({},
                                         {{0, false, fourteen},
                                          {60, false, "B" + fourteen},
                                          {120, false, std::string(12, 'C')}},
                                         ""));
    const test::ScopedEnv zones("KS_TZDIR", text_of(folder.path()));
    const tz_registry_record kolkata = record_of(rule_of(-330, none, none));
    for (const auto& [location, name] : {std::pair{"Short", "+0530"}, {"Long", "AAAAAAA"}}) {
        const tz_rule rule = tz_load(kolkata, location, false, 0);
        CalendarAdditionalInfo info{};
        ASSERT_EQ(tz_to_calendar(nullptr, &info, 1'700'000'000, rule), core::ResultCode::success);
        // A name that finds no room costs nothing but the name: the offset is 330 * 60 = 19,800 in
        // both cases.
        EXPECT_EQ(info.utc_offset, 19'800) << location;
        EXPECT_STREQ(info.abbreviation, name) << location;
    }
}

TEST(RegistryZones, AClockKeptFromChangingHasOneOffsetAndNoChanges) {
    // Calls the conversion of the record directly, with no file involved. Berlin's two dates are
    // ignored, and the single type has the offset for a bias of -60 minutes, 3,600 seconds.
    const tz_rule rule = tz_registry_transitions(record_of(berlin), true, -60);
    EXPECT_EQ(rule.type_count, 1);
    EXPECT_EQ(rule.transition_count, 0);
    EXPECT_EQ(rule.types[0].utc_offset, 3600);
}

}  // namespace
}  // namespace ks::time
