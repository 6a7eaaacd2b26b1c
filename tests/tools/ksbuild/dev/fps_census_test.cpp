/*
 * Checks the report that compares two logs of the same sites, one taken at 60 updates and one
 * above. The first test feeds small logs whose sites fall into different classes and compares the
 * printed lines exactly; the second checks the messages for malformed logs.
 */
#include "dev/fps_census.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::fps_census {
namespace {

using namespace testing;

TEST(FpsCensus, ClassesAndRows) {
    // f6 is missing from the second log, and h8 there is missing from this one, so neither counts
    // as seen in both.
    constexpr std::string_view at_60 = R"(updates 100
a1 1000 10 900 50 50 0 100 0.5 0.1 1
b2 1000 10 900 50 50 0 100 0.5 0.1 1
c3 1000 10 900 50 50 0 100 1 0.1 2
d4 1000 10 900 50 50 0 100 0.65 0.1 1
e5 10 1 5 0 0 0 10 1 1 1
f6 10 1 5 0 0 0 10 1 1 1
g7 10 1 5 0 0 0 10 1 1 1
)";
    // a1 appears twice and the later line wins; the line with too few words is passed over.
    constexpr std::string_view above_60 = R"(updates 200
a1 1 1 1 1 1 1 1 1 1 1
b2 1000 10 900 50 50 0 100 0.5 0.1 1
c3 2000 10 1800 100 100 1500 200 0.5 -1 2
d4 2000 10 1800 100 100 0 200 0.5 0.1 1
e5 20 1 10 0 0 0 20 1 1 1
g7 10 1 5 0 0 0 10 0 0 0
h8 10 1 5 0 0 0 10 1 1 1
short line
a1 2000 12 1800 100 100 500 200 0.5 1e-05 123456
)";
    // d4 has too few words here and b2 has no line, so both are printed with question marks.
    constexpr std::string_view sites = R"(# store function load op kind field
a1 f_a 0 0 f32+reg [x19 +16]
c3 f_c 0 0 int32+1 [x8 +0]
d4 f_d 0 0 int32+1
)";
    // For c3, 90.0 is 1800 of 1800 + 100 + 100, 75.0 is 1500 of 2000 visits, and 2.00 is 1 over
    // 0.5. b2 has 1000 visits in both logs although the updates doubled, hence 0.50. e5 has 10
    // repeat visits, below the 30 needed to be classed.
    const std::vector<std::string> lines = {
        "# clock updates: 100 at 60, 200 above; sites seen in both: 6",
        "a1 f_a f32+reg   [x19 +16]      |     2000    12  90.0  25.0 1.00 |        0.5        0.5 "
        " 1.00 | 1e-05, 1.235e+05",
        "c3 f_c int32+1   [x8 +0]        |     2000    10  90.0  75.0 1.00 |          1        0.5 "
        " 2.00 | -1, 2",
        "d4 ? ?         ?              |     2000    10  90.0   0.0 1.00 |       0.65        0.5  "
        "1.30 | 0.1, 1",
        "b2 ? ?         ?              |     1000    10  90.0   0.0 0.50 |        0.5        0.5  "
        "1.00 | 0.1, 1",
        "e5 ? ?         ?              |       20     1 100.0   0.0 1.00 |          1          1  "
        "1.00 | 1, 1",
        "# per-update sites (30+ repeat visits, half or more in consecutive updates): frame-locked "
        "1, own clock 1, scaled 1, other 1",
    };
    EXPECT_EQ(test::must(run(at_60, above_60, sites, true)), lines);
    // Without the flag the frame-locked row, a1, is the one row left between the first line and
    // the summary.
    EXPECT_THAT(test::must(run(at_60, above_60, sites, false)),
                ElementsAre(lines[0], lines[1], lines[6]));
}

TEST(FpsCensus, NamesWhatIsWrongWithALog) {
    // In the last case zero updates and visits are no error, NaN and a signed infinity pass as
    // numbers, and the seventh value may be any word.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "census: no 'updates <n>' line"},
        {"updates\n5", "census: no 'updates <n>' line"},
        {"updates 1\na 1 1 1.5 1 1 1 1 1 1 1", "census: 1.5 is not a count"},
        {"updates 1\na 1 1 1 1 1 1 1 1 0x1 1", "census: 0x1 is not a number"},
        {"updates 1\na 1 1 1 1 1 1 1 1 1 1e", "census: 1e is not a number"},
        {"updates 0\na 0 0 0 0 0 0 any NaN +.5 -Infinity more", "(no error)"},
    };
    for (const auto& [log, error] : cases)
        EXPECT_EQ(test::error_of(run(log, log, "", true)), error) << log;
}

}  // namespace
}  // namespace ks::fps_census
