#include "platform/time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

// The C run time converts with the same zone of the system, by its own code.
TEST(TimeZone, TheSystemsConversionAgreesWithTheCRunTime) {
    for (const std::int64_t instant : {0LL, 951'782'400LL, 1'719'792'000LL, 1'733'011'200LL}) {
        const std::optional<SystemLocalTime> ours = system_local_time(instant);
        ASSERT_TRUE(ours) << instant;
        std::tm theirs{};
        const __time64_t time = instant;
        ASSERT_EQ(_localtime64_s(&theirs, &time), 0);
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

}  // namespace
}  // namespace ks::platform
