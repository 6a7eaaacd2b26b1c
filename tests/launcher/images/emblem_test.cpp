/*
 * Holds the emblem's phase to the date, and its clock to the rules for publishing again. A time,
 * or a forced fraction in its place, becomes a phase, from which come the name, the image sources
 * and a key in thousandths. The clock keeps the last result and tells whether an update replaced
 * it.
 */
#include "launcher/images/emblem.h"

#include <gtest/gtest.h>

namespace ks::launcher::images {
namespace {

constexpr std::int64_t new_phase_at = 947182440;
constexpr double cycle_seconds = 29.530588853 * 86400;

TEST(EmblemPhase, NamesAndSourcesFollowTheDate) {
    struct Row {
        double fraction;
        const char* name;
    } rows[] = {
        {0, "New"},    {0.1, "Waxing crescent"}, {0.25, "First quarter"}, {0.4, "Waxing gibbous"},
        {0.5, "Full"}, {0.6, "Waning gibbous"},  {0.75, "Last quarter"},  {0.9, "Waning crescent"},
        {0.99, "New"}};
    for (const Row& row : rows) {
        // The cast drops 0.877 s from each of the fifty cycles, about 44 s in all, so the row for
        // 0 falls just before a new phase and must still read New.
        const auto when = new_phase_at + std::int64_t(row.fraction * cycle_seconds) +
                          50 * std::int64_t(cycle_seconds);
        EXPECT_EQ(emblem_phase(when, false, std::nullopt).name, row.name) << row.fraction;
    }
    const EmblemPhase full = emblem_phase(0, true, 0.5);
    EXPECT_EQ(full.name, "Full");
    EXPECT_EQ(full.emblem_source, "gen:vellphase?p=0.500&dim=1");
    EXPECT_EQ(full.shimmer_source, "gen:shimmer?lit=1.000&dim=1");
    EXPECT_EQ(full.key, 500);
    // Before the epoch the phase stays in [0, 1); a forced value is taken modulo one.
    EXPECT_GE(emblem_phase(0, false, std::nullopt).phase, 0);
    EXPECT_DOUBLE_EQ(emblem_phase(0, false, -0.25).phase, 0.75);
    EXPECT_EQ(emblem_phase(0, false, 0.9996).key, 0);  // 1000 wraps to 0
}

TEST(EmblemClock, WorksAgainOnlyWhenForcedDimmedOrLate) {
    EmblemClock clock(std::nullopt);
    EXPECT_TRUE(clock.update(new_phase_at, false, true));
    const std::string first = clock.current().emblem_source;
    EXPECT_FALSE(clock.update(new_phase_at + 500, false, false));  // within 600 s
    EXPECT_TRUE(clock.update(new_phase_at + 500, false, true));    // forced: published again
    EXPECT_TRUE(clock.update(new_phase_at + 501, true, false));    // the dimming changed
    EXPECT_EQ(clock.current().emblem_source.back(), '1');
    // Late, but in the same thousandth of the cycle: nothing new.
    EXPECT_FALSE(clock.update(new_phase_at + 1200, true, false));
    // A day is about 0.034 of the cycle, or 34 thousandths, so the source changes; 1200 s came to
    // less than half of one.
    EXPECT_TRUE(clock.update(new_phase_at + 86400, true, false));
    EXPECT_NE(clock.current().emblem_source, first);
}

}  // namespace
}  // namespace ks::launcher::images
