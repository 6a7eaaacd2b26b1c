/*
 * Replaces both the game and the shader clock with scripted values, so that a ten-second limit is
 * tested without waiting.
 */
#include "diagnostics/time_limit.h"

#include <gtest/gtest.h>

namespace ks::diagnostics {
namespace {

using std::chrono::milliseconds;

TEST(TimeLimit, GrowsByTheTimeSpentOnShaders) {
    // Each further wait lasts as long as the shader time added since the last one: 3000, then 3400
    // - 3000 = 400. An increase of 30 or 50 ms earns no further wait, and the limit counts as
    // reached.
    const struct {
        std::vector<std::uint64_t> held;  // after each wait; the game ends when they run out
        std::vector<long> waits;
        bool ended;
    } cases[] = {
        {{}, {10'000}, true},
        {{30}, {10'000}, false},
        {{3000, 3050}, {10'000, 3000}, false},
        {{3000, 3400}, {10'000, 3000, 400}, true},
    };
    for (const auto& row : cases) {
        std::vector<long> waits;
        const auto wait = [&](milliseconds time) {
            waits.push_back(time.count());
            return waits.size() > row.held.size();
        };
        // This is read only after a wait that did not end the game, so the index stays within the
        // row.
        const auto held = [&] { return row.held[waits.size() - 1]; };
        EXPECT_EQ(wait_within_limit(milliseconds(10'000), wait, held), row.ended);
        EXPECT_EQ(waits, row.waits);
    }
}

}  // namespace
}  // namespace ks::diagnostics
