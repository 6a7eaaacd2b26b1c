#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

GuestProgram library_user() { return GuestProgram({"tests/guest/libc/testdata/library_user.cpp"}); }

TEST(GuestLibrary, ServesALiftedProgram) {
    // Wine has no ICU, which gives a Windows zone its IANA name: the host then takes the zone's
    // rules from the system and names its offsets.
    const std::string sydney =
        runs_under_wine() ? "2023-11-15 9:13 +11\n" : "2023-11-15 9:13 AEDT\n";
    const GuestRun run = library_user().run({
        .environment = {{"TZ", "Australia/Sydney"},
                        {"KS_LANGUAGE", "de_AT"},
                        {"KS_NICKNAME", "Ann"}},
        .romfs = {{"scores.txt", "12 34"}},
    });
    EXPECT_EQ(run.printed(),
              "12345678 1234567 8.5 9 10.5 11.5 twice\n"
              "returned from 2\n2\n3\n"
              "5 bytes: 12 34, closed 0 0\n"
              "de 1\n" +
                  sydney + "Ann 19200000\n");
}

// Under wine, which has no ICU, the PC's zone is "UTC" by name with Berlin's rules, and Tokyo's
// rules come from the file of that name in the machine's tzdata folder, which wine shows on drive
// Z:.
TEST(GuestLibrary, PassesTheSdkSelfTest) {
    GuestOptions options{.environment = {{"KS_SDK_SELFTEST", "1"}, {"TZ", "Europe/Berlin"}}};
    if (runs_under_wine())
        options.environment["KS_TZDIR"] = "Z:\\usr\\share\\zoneinfo";
    const GuestRun run = library_user().run(options);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr(runs_under_wine() ? "time zone: location UTC, "
                                                        : "time zone: location Europe/Berlin, "));
    EXPECT_THAT(run.output, HasSubstr("time zone: Asia/Tokyo rule: abbreviation JST\n"));
    EXPECT_THAT(run.output, HasSubstr("image protection: 3 cases, 0 failures"));
}

}  // namespace
}  // namespace ks::test
