/*
 * Checks the conversion to local time against the C run time, the paths of zone files, and the
 * reading of zone rules from the registry. The registry tests never touch the real one: they fill
 * a HandedValues with numbers and bytes and pass it to tz_registry_rules. The biases serve as
 * marks that show which value a rule was read from.
 */
#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <variant>

#include "platform/windows/zone_registry.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

// The C run time converts with the same zone of the system, by its own code.
TEST(TimeZone, TheSystemsConversionAgreesWithTheCRunTime) {
    // The instants are the start of 1970, 29 February 2000, 1 July 2024 and 1 December 2024, all
    // at midnight UTC. They cover a leap day and both halves of the year, so a zone with summer
    // time is seen with and without it.
    for (const std::int64_t instant : {0LL, 951'782'400LL, 1'719'792'000LL, 1'733'011'200LL}) {
        const std::optional<SystemLocalTime> ours = system_local_time(instant);
        ASSERT_TRUE(ours) << instant;
        std::tm theirs{};
        const __time64_t time = instant;
        ASSERT_EQ(_localtime64_s(&theirs, &time), 0);
        // The C run time counts years from 1900 and months from 0, so July 2024 arrives as 124 and
        // 6 and has to become 2024 and 7.
        const CivilTime expected{theirs.tm_year + std::int64_t{1900},
                                 theirs.tm_mon + 1,
                                 theirs.tm_mday,
                                 theirs.tm_hour,
                                 theirs.tm_min,
                                 theirs.tm_sec};
        EXPECT_EQ(ours->time, expected) << instant;
        EXPECT_EQ(ours->day_of_week, theirs.tm_wday) << instant;
        EXPECT_EQ(ours->day_of_year, theirs.tm_yday) << instant;
        EXPECT_EQ(ours->is_dst, theirs.tm_isdst > 0) << instant;
    }
}

// The tools' folder is the last one looked in, whatever TZDIR says; a path longer than Windows
// opens names no file, its length counted in UTF-16 units.
TEST(TimeZone, ZoneFilesAreFoundByWindowsPathsOfTheFoldersOwnForm) {
    const test::ScopedEnv elsewhere("TZDIR", "C:\\elsewhere");
    EXPECT_EQ(zoneinfo_folder(), Path("C:\\msys64\\usr\\share\\zoneinfo"));
    const std::string folder = "C:\\" + std::string(240, 'z');
    std::string beyond_ascii = "C:\\";
    for (int letter = 0; letter < 200; ++letter)
        beyond_ascii += "\u00e4";  // two bytes in UTF-8, one unit in UTF-16
    // The limit is 259 units, separator included. The folder of z's has 243, so a name of 15 just
    // fits (243 + 1 + 15) and one of 16 does not. The folder of umlauts has 203 units but 403
    // bytes: with "\Asia\Tokyo" it makes 214 units and passes, though its bytes exceed 259, while
    // a name of 56 makes 260 and fails.
    const std::tuple<std::string, std::string, std::optional<Path>> cases[] = {
        {"..\\sysdata\\zoneinfo", "America/Argentina/Salta",
         Path("..\\sysdata\\zoneinfo\\America\\Argentina\\Salta")},
        {folder, std::string(259 - folder.size() - 1, 'n'),
         Path(folder + "\\" + std::string(259 - folder.size() - 1, 'n'))},
        {folder, std::string(259 - folder.size(), 'n'), std::nullopt},
        {beyond_ascii, "Asia/Tokyo", path_of(beyond_ascii + "\\Asia\\Tokyo")},
        {beyond_ascii, std::string(259 - 203, 'n'), std::nullopt},
    };
    for (const auto& [in, location, expected] : cases)
        EXPECT_EQ(zone_file(path_of(in), location), expected) << location;
}

// The zones' values as a test hands them, by key and name.
class HandedValues final : public ZoneValues {
public:
    // The first part of the key is the full path below the root, the second the value's name. Both
    // must match exactly, case included.
    std::map<std::pair<std::wstring, std::wstring>, std::variant<std::uint32_t, Bytes>> values;

    std::optional<std::uint32_t> number(const std::wstring& key,
                                        const std::wstring& name) const override {
        const auto found = values.find({key, name});
        // A value of the other type counts as missing, so a number stored as bytes is not
        // converted.
        if (found == values.end() || !std::holds_alternative<std::uint32_t>(found->second))
            return std::nullopt;
        return std::get<std::uint32_t>(found->second);
    }

    std::optional<Bytes> bytes(const std::wstring& key, const std::wstring& name) const override {
        const auto found = values.find({key, name});
        if (found == values.end() || !std::holds_alternative<Bytes>(found->second))
            return std::nullopt;
        return std::get<Bytes>(found->second);
    }
};

const std::wstring zones_key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";
const std::wstring test_zone = L"Test Standard Time";
const std::wstring years_key = zones_key + test_zone + L"\\Dynamic DST";

// A "TZI" value whose bias tells which one it is, cut or padded to a size.
Bytes rule_value(std::int32_t bias, std::size_t size = sizeof(ZoneRegistryRule)) {
    const ZoneRegistryRule rule{.bias = bias};
    Bytes value(size);
    // Copies no more than the rule holds: at 43 bytes its last byte is cut off, and at 45 the
    // extra byte lies past its end.
    std::memcpy(value.data(), &rule, std::min(size, sizeof rule));
    return value;
}

TEST(TimeZone, TheRegistrysRulesNeedTheirOwnValueOfFortyFourBytesUnderAKeyOfAtMost255) {
    // The limit applies to the whole path and not to the zone's name alone, so the name gets what
    // zones_key leaves of the 255 characters.
    const std::wstring longest(255 - zones_key.size(), L'k');
    const std::tuple<const char*, std::wstring, std::optional<Bytes>, bool> cases[] = {
        {"44 bytes", test_zone, rule_value(-540), true},
        {"no value", test_zone, std::nullopt, false},
        {"43 bytes", test_zone, rule_value(-540, 43), false},
        {"45 bytes", test_zone, rule_value(-540, 45), false},
        {"a key of 255 characters", longest, rule_value(-540), true},
        {"a key of 256 characters", longest + L'k', rule_value(-540), false},
    };
    for (const auto& [row, name, value, read] : cases) {
        HandedValues handed;
        if (value)
            handed.values[{zones_key + name, L"TZI"}] = *value;
        const std::optional<tz_registry_record> record = tz_registry_rules(name, handed);
        EXPECT_EQ(record.has_value(), read) << row;
        if (record)
            EXPECT_EQ(record->rule.bias, -540) << row;
    }
}

// Each yearly value's bias is its year.
TEST(TimeZone, TheRegistrysYearsAreReadOnlyWithinARangeOfFewerThan160) {
    struct Case {
        const char* row;
        std::optional<std::uint32_t> first_entry, last_entry;
        std::vector<std::pair<std::int32_t, std::size_t>> years;  // the values and their sizes
        std::int32_t first_year, last_year;
        std::vector<std::int32_t> valid;
    };
    // A refused range leaves both years at 0 and no year valid, even where yearly values exist. In
    // the third row 2009 and 2014 lie outside the range and 2011 and 2012 have the wrong size,
    // which leaves 2010 and 2013. The last two rows mark the limit: 2059 - 1900 is 159 and passes,
    // 2060 - 1900 is 160 and does not.
    const Case cases[] = {
        {"no yearly values", std::nullopt, std::nullopt, {{2010, 44}}, 0, 0, {}},
        {"no LastEntry", 2010, std::nullopt, {{2010, 44}}, 0, 0, {}},
        {"a value of each size, and years outside the range",
         2010,
         2013,
         {{2009, 44}, {2010, 44}, {2011, 43}, {2012, 45}, {2013, 44}, {2014, 44}},
         2010,
         2013,
         {2010, 2013}},
        {"a missing year", 2010, 2012, {{2010, 44}, {2012, 44}}, 2010, 2012, {2010, 2012}},
        {"the last year before the first", 2012, 2010, {{2010, 44}, {2012, 44}}, 0, 0, {}},
        {"159 years on", 1900, 2059, {{1900, 44}, {2059, 44}}, 1900, 2059, {1900, 2059}},
        {"160 years on", 1900, 2060, {{1900, 44}, {2060, 44}}, 0, 0, {}},
    };
    for (const Case& row : cases) {
        HandedValues handed;
        handed.values[{zones_key + test_zone, L"TZI"}] = rule_value(-60);
        if (row.first_entry)
            handed.values[{years_key, L"FirstEntry"}] = *row.first_entry;
        if (row.last_entry)
            handed.values[{years_key, L"LastEntry"}] = *row.last_entry;
        for (const auto& [year, size] : row.years)
            handed.values[{years_key, std::to_wstring(year)}] = rule_value(year, size);

        // A record is expected in every row: bad or missing yearly values cost only the years,
        // never the zone's own rule with its bias of -60.
        const tz_registry_record record = tz_registry_rules(test_zone, handed).value();
        EXPECT_EQ(record.rule.bias, -60) << row.row;
        EXPECT_EQ(std::pair(record.first_year, record.last_year),
                  std::pair(row.first_year, row.last_year))
            << row.row;
        std::vector<std::int32_t> valid;
        // A slot's year is its index added to the first year, so slot 3 of a range from 2010 is
        // 2013. Comparing the bias with that year proves that the rule sits in its own slot.
        for (std::size_t slot = 0; slot < record.valid.size(); ++slot) {
            if (record.valid[slot]) {
                valid.push_back(record.first_year + static_cast<std::int32_t>(slot));
                EXPECT_EQ(record.years[slot].bias, valid.back()) << row.row;
            }
        }
        EXPECT_EQ(valid, row.valid) << row.row;
    }
}

}  // namespace
}  // namespace ks::platform
